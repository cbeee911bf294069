/*
 * Runs the service's life cycle. The constructor creates the status channel and the thread
 * manager, ServiceStart starts the manager and writes 4, ServiceStop stops it and writes 1, and
 * the destructor frees the manager before writing 1.
 */
#include "uQorSvc.h"

#include "uLogger.h"

TQorSvc::TQorSvc(TJobTable jobTable, TScheduleJob::TSettingsLoader loadSettings) {
    Logger().Debug("TQorSvc.CreateNew ->");
    try {
        FChannel = CreateChannel(kStatusChannelName);
        Logger().Debug("Channel was created {}", FChannel);
        FManager =
            std::make_unique<TQorThreadManager>(std::move(jobTable), std::move(loadSettings));
    } catch (const std::exception& e) {
        Logger().Error(ClassName(), e);
        // A failed constructor runs no destructor, so the channel is closed here.
        ReleaseChannel(FChannel);
        throw;
    }
    Logger().Debug("TQorSvc.CreateNew <-");
}

TQorSvc::~TQorSvc() {
    Logger().Debug("TQorSvc.Destroy ->");
    try {
        // Readers see "stopped" after every kind of end, not only after ServiceStop.
        if (FManager) {
            // The manager is freed first, so "stopped" is written only once every thread is gone.
            FManager.reset();
            WriteState(1);
        }
        ReleaseChannel(FChannel);
        // With -1 stored, any later ReleaseChannel does nothing.
        FChannel = -1;
    } catch (const std::exception& e) {
        Logger().Error(ClassName(), e);
    }
    Logger().Debug("TQorSvc.Destroy <-");
}

void TQorSvc::WriteState(unsigned char state) {
    try {
        // Writes one byte at offset 0; a failed write is only logged, so start and stop go on.
        WriteTo(FChannel, &state, 1);
    } catch (const std::exception& e) {
        Logger().Error(ClassName(), e);
    }
}

void TQorSvc::ServiceStart(bool& /*Started*/) {
    Logger().Debug("TQorSvc.ServiceStart ->");
    if (FManager) {
        FManager->Start();
        WriteState(4);
    }
    Logger().Debug("TQorSvc.ServiceStart <-");
}

void TQorSvc::ServiceStop(bool& /*Stopped*/) {
    Logger().Debug("TQorSvc.ServiceStop ->");
    if (FManager) {
        FManager->Stop();
        WriteState(1);
    }
    Logger().Debug("TQorSvc.ServiceStop <-");
}

void TQorSvc::ServiceShutdown() {
    // Stops the manager without writing a state; the destructor writes 1 later.
    if (FManager) FManager->Stop();
}
