#pragma once
// What the certificate store holds, for the operator who has just copied a key into it
// (`qoregais --certificates`, `velmok LIST`): a line per entry with its file or folder,
// the owner, the thumbprint, the validity with the days left, whether the chain verifies
// and whether the stored PIN opens the key.
#include <ostream>

// Writes the lines; 0 when every entry's key opens with its stored PIN, 1 otherwise.
int PrintCertificates(std::ostream& out);
