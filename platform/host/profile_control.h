// Test control of the host profile functions: which profile reads the
// system made, and how often the functions went to the file itself.  The
// system's own code never includes this header.
#ifndef QUORVEL_HOST_PROFILE_CONTROL_H
#define QUORVEL_HOST_PROFILE_CONTROL_H

#include <stddef.h>

#include <string>
#include <unordered_map>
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

// The log keeps the first kProfileReadLogLimit calls since the last reset
// or clear in detail; the count goes on past it, so that a long run (a
// benchmark makes millions of calls) costs no more memory than that.
const size_t kProfileReadLogLimit = 100000;

// Number of such calls since the last reset or clear, all of them.
int ProfileReadCount();
// The calls themselves, oldest first: the first kProfileReadLogLimit.
const std::vector<ProfileRead> &ProfileReads();
// The key names of those calls, oldest first.
std::vector<std::string> ProfileReadKeys();
// Empties the log and sets the count to 0.
void ClearProfileReads();

// Since the last reset: how many times a file's bytes were read, and how
// many times they were parsed (only when they differ from the copy kept).
// A call on a file whose copy is trusted does neither.
long long ProfileFileReads();
long long ProfileFileParses();

// A fault of a file that begins at a profile read, as when another program
// takes the file while the system is reading it.
enum class FileFault {
    // Held by another program without sharing: from that read on, every
    // profile read of the file finds no file, and CreateFileA of it fails
    // with ERROR_SHARING_VIOLATION, until the next reset.
    Held,
    // Emptied, as an editor that saves over the file first cuts it: just
    // before that read the file's bytes on disk are cut to nothing (its size
    // and last write time change), once.
    Emptied,
};
// The fault begins at the nth profile read from now on (1 = the next one;
// 0 = none), with the file that read names.
void FaultFileFromRead(int nth, FileFault fault);
// Another file takes a file's name during a read, as a writer that sharing
// does not stop may do (a program outside Windows, or one that re-points a
// link to the file).
enum class FileSwitch {
    // A copy of the other file's bytes, given the name's last write time,
    // is renamed over the name; the switch back renames a copy of the first
    // bytes, with that time, over it again.
    Replaced,
    // The name is a symbolic link: pointed at the other file, then back at
    // its own target.
    Relinked,
};
// The switch comes just before the firstth profile read from now on, the
// switch back just before the (last + 1)th (none when last < first).
void SwitchFileAtReads(const std::string &name, const std::string &other, int first, int last, FileSwitch how);
// The other program lets every held file go.
void ReleaseHeldFiles();
// Whether a fault holds the file (by the name the system used).
bool IsFileHeld(const std::string &path);

// A file's bytes as the profile functions parse them: the first section of
// each name with the first key of each name, by their case-folded names.
typedef std::unordered_map<std::string, std::unordered_map<std::string, std::string>> ProfileSections;
ProfileSections ParseProfileBytes(const std::string &bytes);

}  // namespace host

#endif
