// QuorvelProbe's check of a configuration file's text: the mistakes that
// make a file not do what its writer meant, each with its line and fix.
// The lines are classified by the profile line grammar of
// shared/profile_syntax.h, the one Windows' reader follows, from the
// bytes of the file; what a value reads as comes from the system's own
// readers over gszCfgFile.
#ifndef QUORVEL_PROBE_LINT_H
#define QUORVEL_PROBE_LINT_H

#include <string>
#include <vector>

#include "device/device.h"

struct LintWarning {
    int nLine;  // line of the file, from 1; 0 when the warning has none
    std::string section;  // the section it concerns, empty for the file
    std::string message;
    std::string fix;
    bool bNote;  // tells how the file is read; not a mistake
};

struct LintResult {
    int nEncoding;  // PROFILE_ENCODING_...
    std::vector<LintWarning> warnings;
    int WarningCount() const;  // the mistakes: the text's "Warnings: N"
    int NoteCount() const;     // the notes, which leave the exit code alone
};

// Checks the file's bytes.  gszCfgFile must name the same file.  The present
// devices are those of the view, the one the checks decided on.
void LintConfig(const std::vector<char> &bytes, DEVICE_VIEW *pView, LintResult *pResult);

// Where the lines show that a reader other than Windows' may read the file
// otherwise (a UTF-8 mark, which Windows' reader keeps as part of line 1):
// true and a copy of the file that every reader reads as Windows reads the
// original (the mark gone, line 1 a comment).  False when the file needs
// none.
bool LintWindowsCopy(const std::vector<char> &bytes, std::vector<char> *pCopy);

// The value the check takes Windows' reader to give for the key, from the
// same lines the warnings are made of: true and the value (cut to what a
// 256-byte buffer holds) when the key is there with a value that is not
// empty.  The host tests hold it against the host's profile functions.
bool LintReadValue(const std::vector<char> &bytes, const char *lpSection, const char *lpKey, std::string *pValue);

// Reads a regular file whole; false when it cannot be read.
bool ReadConfigBytes(const char *lpPath, std::vector<char> *pBytes);

// The text as a JSON string, quotes included: '"', '\' and control
// characters escaped, and every byte from 0x80 up written as \u00XX, so
// that the document is plain ASCII whatever the ANSI code page (a reader
// that needs the ANSI bytes back takes each such character as its byte).
std::string JsonString(const std::string &text);

#endif
