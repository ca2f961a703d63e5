// Test control of the host profile functions: which profile reads the
// system made.  The system's own code never includes this header.
#ifndef QUORVEL_HOST_PROFILE_CONTROL_H
#define QUORVEL_HOST_PROFILE_CONTROL_H

#include <string>
#include <vector>

namespace host {

// One call of GetPrivateProfileStringA or GetPrivateProfileIntA for a key
// (the enumeration forms are not recorded), whatever the file name and
// whether or not the file exists.
struct ProfileRead {
    std::string file;
    std::string section;
    std::string key;
};

// Number of such calls since the last reset.
int ProfileReadCount();
// The calls themselves, oldest first.
const std::vector<ProfileRead> &ProfileReads();
// The key names of the calls, oldest first.
std::vector<std::string> ProfileReadKeys();
void ClearProfileReads();

}  // namespace host

#endif
