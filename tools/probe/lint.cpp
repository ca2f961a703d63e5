// QuorvelProbe's check of a configuration file's text; see lint.h.
#include "tools/probe/lint.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <set>
#include <unordered_map>

#include "config/config.h"
#include "device/device.h"
#include "shared/profile_syntax.h"
#include "tools/probe/probe_report.h"

namespace {

const char *const kSystemKeys[] = {CFG_KEY_SHOW_WINDOW, CFG_KEY_INSTALLING_DEVICE_INTERVAL,
                                   CFG_KEY_REMOVE_DEVICE_INTERVAL, CFG_KEY_CLOSE_INFO_DIALOG_INTERVAL,
                                   CFG_KEY_EVENT_LOG};
const char *const kIntervalKeys[] = {CFG_KEY_INSTALLING_DEVICE_INTERVAL, CFG_KEY_REMOVE_DEVICE_INTERVAL,
                                     CFG_KEY_CLOSE_INFO_DIALOG_INTERVAL};
// The numbered lists of a device section, each by the words before N.
const char *const kDeviceLists[] = {CFG_LIST_INSTALLING, CFG_LIST_INSTALLED, CFG_LIST_HARDWARE_ID};
const char *const kDeviceKeys[] = {CFG_KEY_CLASS, CFG_KEY_DISABLE_DEVICE};

// Parallel to kIntervalKeys: CheckSystem uses one index for both arrays, so the order of the two
// must stay the same.
const unsigned kIntervalDefaults[] = {DEFAULT_INSTALLING_DEVICE_INTERVAL, DEFAULT_REMOVE_DEVICE_INTERVAL,
                                      DEFAULT_CLOSE_INFO_DIALOG_INTERVAL};
// Device sections that no Device N names are noted one by one up to this
// many, then counted.
const size_t kUnnamedNotes = 10;

// Both limits are themselves accepted: 99 ms is warned of, 100 ms is not. A value that reads as 0
// is never measured against them, since it stands for the default.
const unsigned kMinInterval = 100;
const unsigned kMaxInterval = 3600000;

// Name and value are copies, not pointers into the text, because a decoded UTF-16 text lives only
// as long as Read runs. A key with an empty value is stored too: it ends a list, and the gap
// warning can then give its line.
struct Key {
    std::string name;
    std::string value;
    int nLine;
};

// One header of the file with the keys below it. A repeated header gets an entry of its own
// instead of being merged into the first, so its keys can never be taken for ones the reader
// finds.
struct Section {
    std::string name;
    int nLine;
    bool bFirst;  // the first section of its name: the one the reader consults
    std::vector<Key> keys;
    // Positions rather than pointers, because keys grows while the section is being read and its
    // elements may move.
    std::unordered_map<std::string, size_t> firstKeys;  // folded name: first key of it
};

std::string Fold(const std::string &text)
{
    std::string folded(text);
    for (char &c : folded) c = ProfileFold(c);
    return folded;
}

bool Same(const std::string &a, const std::string &b) { return Fold(a) == Fold(b); }

// Edit distance without regard to letter case, where two neighbouring
// letters typed the wrong way round ("Pda" for "Pad") count as one edit.
size_t Distance(const std::string &a, const std::string &b)
{
    std::string x = Fold(a), y = Fold(b);
    std::vector<std::vector<size_t>> d(x.size() + 1, std::vector<size_t>(y.size() + 1));
    for (size_t i = 0; i <= x.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= y.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= x.size(); ++i) {
        for (size_t j = 1; j <= y.size(); ++j) {
            size_t best = d[i - 1][j - 1] + (x[i - 1] == y[j - 1] ? 0 : 1);
            best = std::min(best, std::min(d[i - 1][j], d[i][j - 1]) + 1);
            if (i > 1 && j > 1 && x[i - 1] == y[j - 2] && x[i - 2] == y[j - 1]) best = std::min(best, d[i - 2][j - 2] + 1);
            d[i][j] = best;
        }
    }
    return d[x.size()][y.size()];
}

// The candidate nearest to the text, or empty when none is near enough to
// be a slip of the keyboard.
std::string Nearest(const std::string &text, const std::vector<std::string> &candidates)
{
    std::string best;
    size_t bestDistance = (size_t)-1;
    for (const std::string &candidate : candidates) {
        size_t distance = Distance(text, candidate);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
        }
    }
    size_t length = text.size() > best.size() ? text.size() : best.size();
    size_t limit = length / 3 > 1 ? length / 3 : 1;
    return bestDistance <= limit ? best : std::string();
}

// N when the name is "<words> N" with N in decimal without leading zeros
// and at least 1 (the only form a list's reader builds), else 0.
long long ListNumber(const std::string &name, const char *lpWords)
{
    size_t cch = strlen(lpWords);
    if (name.size() < cch + 2 || !Same(name.substr(0, cch), lpWords) || name[cch] != ' ') return 0;
    std::string digits = name.substr(cch + 1);
    long long n = 0;
    if (digits.size() > 9 || digits[0] == '0' || !ParseNumber(digits, &n)) return 0;
    return n;
}

// The number a mistyped key ends with, as the N of a suggestion; 1 when it
// ends with none.
long long TrailingNumber(const std::string &name)
{
    size_t i = name.size();
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    long long n = 0;
    if (!ParseNumber(name.substr(i, 9), &n)) return 1;
    return n > 0 ? n : 1;
}

// The counterpart of ListNumber: one blank and no leading zeros, so a name built here is
// recognised there.
std::string ListKey(const char *lpWords, long long n) { return std::string(lpWords) + " " + Number(n); }

bool IsPlainNumber(const std::string &value)
{
    long long n;
    return ParseNumber(value, &n);
}

std::string StripBlanks(const std::string &text)
{
    std::string result;
    for (char c : text)
        if (c != ' ' && c != '\t') result += c;
    return result;
}

class Linter {
public:
    // The view may be null: PresentTexts then finds no devices.
    Linter(LintResult *pResult, DEVICE_VIEW *pView) : result_(pResult), view_(pView) {}

    void Run(const std::vector<char> &bytes)
    {
        Read(bytes);
        if (bUnmarkedUtf16_) return;
        CheckDuplicates();
        // A misspelt [Remove Device] or [System] is warned about by
        // CheckSectionNames; its keys are checked as if it were spelt right.
        CheckDeviceList(SectionAsMeant(CFG_SECTION_REMOVE_DEVICE));
        CheckSystem(SectionAsMeant(CFG_SECTION_SYSTEM));
        CheckSectionNames();
        if (bValues_ && !bNamesPresent_)
            Note(0, "", "no text of any list names a present device: is the keypad plugged in? is this the "
                        "unedited sample?",
                 "");
    }

    // Only the lines, for LintReadValue.
    void Read(const std::vector<char> &bytes)
    {
        const unsigned char *pBytes = (const unsigned char *)bytes.data();
        result_->nEncoding = ProfileEncoding(pBytes, bytes.size());
        std::vector<char> decoded;
        const char *p = bytes.data();
        const char *limit = p + bytes.size();
        if (result_->nEncoding == PROFILE_ENCODING_UTF16LE) {
            decoded.resize(bytes.size() / 2);
            decoded.resize(ProfileDecodeUtf16(pBytes, bytes.size(), decoded.data()));
            p = decoded.data();
            limit = p + decoded.size();
            Note(0, "", "the file is UTF-16 (Notepad's \"Unicode\"): Windows reads it as text, and so does "
                        "this check",
                 "");
        }
        if (result_->nEncoding == PROFILE_ENCODING_BYTES && IsUnmarkedUtf16(pBytes, bytes.size())) {
            bUnmarkedUtf16_ = true;
            Warn(0, "", "the file looks like UTF-16 (Notepad's \"Unicode\") without its byte order mark: Windows "
                        "reads such a file as single bytes, and finds none of its sections or keys",
                 "save the file as ANSI (in Notepad: Save As, Encoding \"ANSI\")");
            return;
        }
        Parse(p, limit);
    }

    // Text in UTF-16LE has a zero byte behind nearly every ASCII character:
    // the first character is not zero and nine in ten of the odd bytes are.
    static bool IsUnmarkedUtf16(const unsigned char *pBytes, size_t cb)
    {
        if (cb < 4 || pBytes[0] == 0 || pBytes[1] != 0) return false;
        size_t zeros = 0;
        for (size_t i = 1; i < cb; i += 2) zeros += pBytes[i] == 0;
        return zeros * 10 >= (cb / 2) * 9;
    }

    bool Value(const char *lpSection, const char *lpKey, std::string *pValue)
    {
        const Key *pKey = Present(FindSection(lpSection), lpKey);
        if (!pKey) return false;
        *pValue = pKey->value.substr(0, CFG_TEXT_SIZE - 1);
        return true;
    }

private:
    void Warn(int nLine, const std::string &section, const std::string &message, const std::string &fix)
    {
        result_->warnings.push_back({nLine, section, message, fix, false});
    }
    void Note(int nLine, const std::string &section, const std::string &message, const std::string &fix)
    {
        result_->warnings.push_back({nLine, section, message, fix, true});
    }

    void Parse(const char *p, const char *limit)
    {
        bool bMark = result_->nEncoding == PROFILE_ENCODING_UTF8_BOM;
        int nLine = 0;
        Section *pCurrent = nullptr;
        while (p < limit) {
            PROFILE_LINE line;
            p = NextProfileLine(p, limit, &line);
            ++nLine;
            if (nLine == 1 && bMark) {
                CheckMarkedLine(line);
                continue;
            }
            if (line.nKind == PROFILE_LINE_SECTION) {
                Section section;
                section.name.assign(line.pName, line.pNameEnd);
                section.nLine = nLine;
                section.bFirst = FindSection(section.name) == nullptr;
                if (section.bFirst) sectionIndex_[Fold(section.name)] = sections_.size();
                sections_.push_back(section);
                pCurrent = &sections_.back();
                if (section.name.find(']') != std::string::npos) {
                    std::string first = section.name.substr(0, section.name.find(']'));
                    while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.pop_back();
                    Warn(nLine, section.name,
                         "the header holds a second ']': Windows reads the section's name up to the last "
                         "']', as \"" + section.name + "\"",
                         "write the header as [" + first + "] alone on its line, with a note after it on a "
                         "line of its own beginning with ;");
                }
                continue;
            }
            if (line.bUnclosedHeader) {
                std::string text(line.pLine, line.pLineEnd);
                std::string name = Trimmed(text).substr(1);
                while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
                unclosed_.push_back({Trimmed(name), nLine});
                Warn(nLine, pCurrent ? pCurrent->name : "",
                     "\"" + text + "\" looks like a section header but has no ']': Windows does not read it as "
                     "one, so the keys after it belong to " +
                         (pCurrent ? "[" + pCurrent->name + "]" : std::string("no section")),
                     "close the header: " + Trimmed(text) + "]");
                continue;
            }
            if (line.nKind == PROFILE_LINE_OTHER) {
                Warn(nLine, pCurrent ? pCurrent->name : "",
                     "\"" + std::string(line.pLine, line.pLineEnd) +
                         "\" is neither a section header, a key nor a comment: Windows ignores it",
                     "write it as key=value, or begin it with ; to make it a comment");
                continue;
            }
            if (line.nKind != PROFILE_LINE_KEY) continue;
            Key key;
            key.name.assign(line.pName, line.pNameEnd);
            key.value.assign(line.pValue, line.pValueEnd);
            key.nLine = nLine;
            if (!pCurrent) {
                Warn(nLine, "", "the key \"" + key.name + "\" stands before the first section header: Windows "
                                "ignores it",
                     "move it below the header of the section it belongs to");
                continue;
            }
            pCurrent->firstKeys.emplace(Fold(key.name), pCurrent->keys.size());
            pCurrent->keys.push_back(key);
        }
    }

    static std::string Trimmed(const std::string &text)
    {
        size_t begin = text.find_first_not_of(" \t");
        return begin == std::string::npos ? std::string() : text.substr(begin);
    }

    // Line 1 behind a UTF-8 byte order mark: Windows keeps the mark as part
    // of the line, so whatever the line holds is lost on Windows.
    void CheckMarkedLine(const PROFILE_LINE &line)
    {
        const char *pText = line.pLine + 3 <= line.pLineEnd ? line.pLine + 3 : line.pLineEnd;
        PROFILE_LINE behind;
        NextProfileLine(pText, line.pLineEnd, &behind);
        std::string what;
        if (pText < line.pLineEnd && behind.nKind == PROFILE_LINE_SECTION) {
            std::string name(behind.pName, behind.pNameEnd);
            what = ", so the section header [" + name + "] on line 1 is not recognised and section " + name +
                   " is lost on Windows (its keys belong to no section; Wine skips the mark and will not "
                   "show the loss)";
        } else if (pText < line.pLineEnd && behind.nKind == PROFILE_LINE_KEY) {
            what = ", so the key on line 1 is lost on Windows";
        } else {
            what = "; line 1 holds no header or key, so nothing is lost yet, but a header put there would be";
        }
        Warn(1, "", "the file begins with a UTF-8 byte order mark: Windows' reader keeps it as part of line 1" +
                        what,
             "save the file as ANSI (in Notepad: Save As, Encoding \"ANSI\"), without the mark");
    }

    Section *FindSection(const std::string &name)
    {
        auto found = sectionIndex_.find(Fold(name));
        return found == sectionIndex_.end() ? nullptr : &sections_[found->second];
    }

    static const Key *FindKey(const Section *pSection, const std::string &name)
    {
        if (!pSection) return nullptr;
        auto found = pSection->firstKeys.find(Fold(name));
        return found == pSection->firstKeys.end() ? nullptr : &pSection->keys[found->second];
    }

    // The value the reader finds for the key: the first key of the name in
    // the first section of the name; empty counts as absent.
    const Key *Present(const Section *pSection, const std::string &name)
    {
        const Key *pKey = FindKey(pSection, name);
        return pKey && !pKey->value.empty() ? pKey : nullptr;
    }

    // How many entries of the list the reader takes: N = 1, 2, ... up to
    // the first absent one.
    long long ReadCount(const Section *pSection, const char *lpWords)
    {
        long long n = 1;
        while (Present(pSection, ListKey(lpWords, n))) ++n;
        return n - 1;
    }

    void CheckDuplicates()
    {
        for (const Section &section : sections_) {
            if (!section.bFirst) {
                const Section *pFirst = FindSection(section.name);
                Warn(section.nLine, section.name,
                     "the section [" + section.name + "] is given again (first on line " +
                         Number(pFirst->nLine) + "): Windows reads only the first one; this one and its keys are "
                         "ignored",
                     "move its keys into the first [" + section.name + "] and remove this header");
                continue;
            }
            for (size_t i = 0; i < section.keys.size(); ++i) {
                const Key *pFirst = FindKey(&section, section.keys[i].name);
                if (pFirst == &section.keys[i]) continue;
                Warn(section.keys[i].nLine, section.name,
                     "the key \"" + section.keys[i].name + "\" is given again in [" + section.name +
                         "] (first on line " + Number(pFirst->nLine) + "): the first one wins, this value (" +
                         section.keys[i].value + ") is ignored",
                     "keep one of the two lines");
            }
        }
    }

    // The list's entries behind its end, which are never read.
    void CheckListGap(const Section *pSection, const char *lpWords)
    {
        long long nRead = ReadCount(pSection, lpWords);
        for (const Key &key : pSection->keys) {
            long long n = ListNumber(key.name, lpWords);
            if (n <= nRead + 1 || key.value.empty() || FindKey(pSection, key.name) != &key) continue;
            const Key *pEnd = FindKey(pSection, ListKey(lpWords, nRead + 1));
            Warn(key.nLine, pSection->name,
                 "\"" + key.name + "\" is never read: the list ends at " + ListKey(lpWords, nRead + 1) + ", " +
                     (pEnd ? "which is empty (line " + Number(pEnd->nLine) + ")" : std::string("which is missing")),
                 "number the list without a gap: " + ListKey(lpWords, 1) + ", " + ListKey(lpWords, 2) +
                     ", ... in a row");
        }
    }

    // A key no reader of the program asks for in this section, with the
    // nearest one it does.
    void CheckUnknownKeys(const Section *pSection, const std::vector<std::string> &fixed,
                          const std::vector<const char *> &lists, const char *lpWhat)
    {
        for (const Key &key : pSection->keys) {
            bool known = false;
            for (const std::string &name : fixed) known = known || Same(key.name, name);
            for (const char *lpWords : lists) known = known || ListNumber(key.name, lpWords) > 0;
            if (known) continue;
            std::vector<std::string> candidates(fixed);
            for (const char *lpWords : lists) candidates.push_back(ListKey(lpWords, TrailingNumber(key.name)));
            std::string nearest = Nearest(key.name, candidates);
            std::string home = HomeOf(key.name);
            std::string fix = !home.empty() && home != lpWhat ? "move the line to " + home
                              : nearest.empty()              ? "the keys read there are: " + Join(candidates)
                                                             : "did you mean \"" + nearest + "\"? write " + nearest +
                                                                   "=" + key.value;
            Warn(key.nLine, pSection->name,
                 "\"" + key.name + "\" is not a key Quorvel reads in " + lpWhat + ": the line has no effect", fix);
        }
    }

    // Where a key that the program reads belongs; empty for any other key.
    static std::string HomeOf(const std::string &name)
    {
        for (const char *lpKey : kSystemKeys)
            if (Same(name, lpKey)) return "[System]";
        if (ListNumber(name, CFG_LIST_DEVICE) > 0) return "[" CFG_SECTION_REMOVE_DEVICE "]";
        for (const char *lpKey : kDeviceKeys)
            if (Same(name, lpKey)) return "a device section";
        for (const char *lpWords : kDeviceLists)
            if (ListNumber(name, lpWords) > 0) return "a device section";
        return std::string();
    }

    static std::string Join(const std::vector<std::string> &names)
    {
        std::string text;
        for (const std::string &name : names) text += (text.empty() ? "" : ", ") + name;
        return text;
    }

    // A 0-or-1 switch.  A value that is not a number says nothing of what
    // its writer meant ("yes" reads as 0), so the fix gives both choices.
    void CheckSwitch(const Section *pSection, const char *lpKey, const char *lpOn, const char *lpOff)
    {
        const Key *pKey = Present(pSection, lpKey);
        if (!pKey || pKey->value == "0" || pKey->value == "1") return;
        UINT uValue = ReadConfigInt(pSection->name.c_str(), lpKey, 0);
        std::string both = std::string("write ") + lpKey + "=1, which " + lpOn + ", or " + lpKey + "=0, which " +
                           lpOff;
        Warn(pKey->nLine, pSection->name,
             std::string("\"") + lpKey + "=" + pKey->value + "\" is not 0 or 1: it reads as " + Number(uValue) +
                 ", which " + (uValue ? lpOn : lpOff),
             IsPlainNumber(pKey->value) ? std::string("write ") + lpKey + "=" + (uValue ? "1" : "0") : both);
    }

    void CheckSystem(const Section *pSystem)
    {
        if (!pSystem) return;
        std::vector<std::string> fixed(std::begin(kSystemKeys), std::end(kSystemKeys));
        CheckUnknownKeys(pSystem, fixed, {}, "[System]");
        CheckSwitch(pSystem, CFG_KEY_SHOW_WINDOW, "shows the main window", "keeps the main window hidden");
        CheckSwitch(pSystem, CFG_KEY_EVENT_LOG, "reports to the Application event log", "writes no event log record");
        for (size_t k = 0; k < sizeof kIntervalKeys / sizeof kIntervalKeys[0]; ++k) {
            const char *lpKey = kIntervalKeys[k];
            const Key *pKey = Present(pSystem, lpKey);
            if (!pKey) continue;
            UINT uRead = ReadConfigInt(pSystem->name.c_str(), lpKey, 0);
            std::string head = std::string("\"") + lpKey + "=" + pKey->value + "\"";
            if (!IsPlainNumber(pKey->value)) {
                Warn(pKey->nLine, CFG_SECTION_SYSTEM,
                     head + " is not a plain number of milliseconds: it reads as " + Number(uRead) +
                         (uRead ? "" : ", so the default is used"),
                     "write the milliseconds as digits only (2000 is two seconds; 0 uses the default, " +
                         Number(kIntervalDefaults[k]) + " ms; 1 is one millisecond)");
            }
            if (uRead == 0) continue;  // the default takes its place
            if (uRead < kMinInterval) {
                Warn(pKey->nLine, CFG_SECTION_SYSTEM, head + " is " + Number(uRead) + " ms, below 100 ms",
                     "give the interval in milliseconds (2000 is two seconds)");
            } else if (uRead > kMaxInterval) {
                Warn(pKey->nLine, CFG_SECTION_SYSTEM, head + " is " + Number(uRead) + " ms, above an hour",
                     "give the interval in milliseconds (2000 is two seconds)");
            }
        }
    }

    std::vector<std::string> SectionNames() const
    {
        std::vector<std::string> names;
        for (const Section &section : sections_)
            if (section.bFirst && !Same(section.name, CFG_SECTION_SYSTEM) && !Same(section.name, CFG_SECTION_REMOVE_DEVICE))
                names.push_back(section.name);
        return names;
    }

    void CheckDeviceList(const Section *pList)
    {
        if (!pList) return;
        std::set<std::string> seenFolded;
        CheckUnknownKeys(pList, {}, {CFG_LIST_DEVICE}, "[" CFG_SECTION_REMOVE_DEVICE "]");
        CheckListGap(pList, CFG_LIST_DEVICE);
        // Every section a Device N names, also behind a gap, in the order of
        // the lines; each once.
        for (const Key &key : pList->keys) {
            if (ListNumber(key.name, CFG_LIST_DEVICE) == 0 || key.value.empty() || FindKey(pList, key.name) != &key)
                continue;
            if (!seenFolded.insert(Fold(key.value)).second) continue;
            named_.insert(Fold(key.value));
            const Section *pSection = FindSection(key.value);
            if (!pSection) {
                Warn(key.nLine, pList->name,
                     "\"" + key.name + "=" + key.value + "\" names a section the file does not have: every "
                     "check passes it over",
                     MissingSectionFix(key));
                // The section it was meant to name, its header misspelt, is
                // checked as if it were spelt right.
                pSection = FindSection(Nearest(key.value, SectionNames()));
                if (!pSection) continue;
            }
            if (checked_.insert(pSection).second) CheckDeviceSection(pSection);
        }
    }

    // What to do about a Device N whose section is missing: a header that
    // was meant to open it but does not, or the nearest section name.
    std::string MissingSectionFix(const Key &key)
    {
        for (const auto &header : unclosed_)
            if (Same(header.first, key.value))
                return "the header on line " + Number(header.second) + " has no ']': write [" + header.first + "]";
        for (const Section &section : sections_) {
            size_t close = section.name.find(']');
            if (close == std::string::npos) continue;
            std::string first = section.name.substr(0, close);
            while (!first.empty() && (first.back() == ' ' || first.back() == '\t')) first.pop_back();
            if (Same(first, key.value))
                return "the header on line " + Number(section.nLine) + " is read as [" + section.name + "]: write [" +
                       first + "] alone on its line";
        }
        std::string nearest = Nearest(key.value, SectionNames());
        if (nearest.empty()) return "add the section [" + key.value + "], or correct the name";
        // Either of the two may be the slip: the line or the header.
        return "did you mean [" + nearest + "]? write " + key.name + "=" + nearest + ", or the header on line " +
               Number(FindSection(nearest)->nLine) + " as [" + key.value + "]";
    }

    void CheckDeviceSection(const Section *pSection)
    {
        std::vector<std::string> fixed(kDeviceKeys, kDeviceKeys + 2);
        std::vector<const char *> lists(kDeviceLists, kDeviceLists + 3);
        CheckUnknownKeys(pSection, fixed, lists, "a device section");
        for (const char *lpWords : kDeviceLists) CheckListGap(pSection, lpWords);
        CheckSwitch(pSection, CFG_KEY_DISABLE_DEVICE, "disables the devices instead of removing them",
                    "removes the devices");

        const Key *pClass = Present(pSection, CFG_KEY_CLASS);
        if (!pClass) {
            Warn(pSection->nLine, pSection->name,
                 "[" + pSection->name + "] has no Class: every check passes the section over",
                 "add Class= with one of " + Join(ClassNames()));
            return;
        }
        const GUID *pGuid = GetDeviceClassGuid(pClass->value.c_str());
        if (!pGuid) {
            std::string nearest = Nearest(pClass->value, ClassNames());
            Warn(pClass->nLine, pSection->name,
                 "\"Class=" + pClass->value + "\" is not one of the ten class names: every check passes the "
                 "section over",
                 nearest.empty() ? "write one of " + Join(ClassNames())
                                 : "did you mean " + nearest + "? write Class=" + nearest);
            return;
        }
        bool keyboard = IsKeyboardClass(pClass->value.c_str()) != 0;
        if (keyboard) WarnKeyboard(pSection, pClass, pGuid);
        for (const char *lpWords : kDeviceLists) {
            // The Keyboard rule takes every device without these two lists.
            if (keyboard && strcmp(lpWords, CFG_LIST_INSTALLED) != 0) continue;
            long long nRead = ReadCount(pSection, lpWords);
            for (long long n = 1; n <= nRead; ++n) CheckHardwareId(pSection, Present(pSection, ListKey(lpWords, n)), pGuid);
        }
    }

    static std::vector<std::string> ClassNames()
    {
        std::vector<std::string> names;
        LPCSTR lpName;
        for (int i = 0; (lpName = GetDeviceClassName(i)) != NULL; i++) names.push_back(lpName);
        return names;
    }

    // The texts of the class's devices in the view the checks decided on.
    const std::vector<std::string> &PresentTexts(const GUID *pGuid)
    {
        for (auto &entry : present_)
            if (entry.first == pGuid) return entry.second;
        present_.push_back({pGuid, {}});
        HDEVINFO hDevInfo;
        SP_DEVINFO_DATA *pDevInfoData;
        LPCSTR lpText;
        for (int i = 0; view_ && GetViewDevice(view_, pGuid, i, &hDevInfo, &pDevInfoData, &lpText); ++i)
            present_.back().second.push_back(lpText);
        return present_.back().second;
    }

    // The Keyboard rule counts any keyboard-class device as the installing
    // form and removes or disables every one, the PC's own keyboard too.
    void WarnKeyboard(const Section *pSection, const Key *pClass, const GUID *pGuid)
    {
        const std::vector<std::string> &texts = PresentTexts(pGuid);
        std::string devices;
        for (const std::string &text : texts) devices += (devices.empty() ? "\"" : ", \"") + text + "\"";
        bool disable = IsDisablingSection(pSection->name.c_str());
        Warn(pClass->nLine, pSection->name,
             "\"Class=" + pClass->value + "\" takes every keyboard-class device: Quorvel counts any of them as the "
             "installing form and " + (disable ? "disables" : "removes") + " every one, the PC's own keyboard "
             "included" + (texts.empty() ? std::string(" (none is present now)")
                                         : "; present now: " + devices) +
                 "; its Installing HardwareID N and HardwareID N keys are not read",
             "give the section the class of the keypad's own devices (QuorvelProbe list shows them) and name "
             "them in Installing HardwareID N and HardwareID N; keep Class=Keyboard only to remove every "
             "keyboard");
    }

    // A section that is no slip and no forgotten device section: a header
    // given again (warned about as such), [System], [Remove Device], or a
    // section that a Device N names.
    bool IsReadOrNamed(const Section &section)
    {
        return !section.bFirst || Same(section.name, CFG_SECTION_SYSTEM) ||
               Same(section.name, CFG_SECTION_REMOVE_DEVICE) || named_.count(Fold(section.name));
    }

    // The header, System or Remove Device, of which the section's header is
    // a slip, when the file has none spelt right; else empty.
    std::string SlipFor(const Section &section)
    {
        if (IsReadOrNamed(section)) return std::string();
        std::string nearest = Nearest(section.name, {CFG_SECTION_SYSTEM, CFG_SECTION_REMOVE_DEVICE});
        return nearest.empty() || FindSection(nearest) ? std::string() : nearest;
    }

    // The section spelt right, else the one whose header is a slip for it.
    const Section *SectionAsMeant(const char *lpName)
    {
        const Section *pSection = FindSection(lpName);
        for (size_t i = 0; pSection == nullptr && i < sections_.size(); ++i)
            if (Same(SlipFor(sections_[i]), lpName)) pSection = &sections_[i];
        return pSection;
    }

    // Sections that nothing reads: a misspelt [System] or [Remove Device],
    // and device sections that no Device N names.
    void CheckSectionNames()
    {
        std::vector<const Section *> unnamed;
        for (const Section &section : sections_) {
            if (IsReadOrNamed(section)) continue;
            std::string nearest = SlipFor(section);
            if (!nearest.empty()) {
                Warn(section.nLine, section.name,
                     "[" + section.name + "] is not a section Quorvel reads: every key in it is lost",
                     "did you mean [" + nearest + "]? write the header as [" + nearest + "]");
                continue;
            }
            bool device = FindKey(&section, CFG_KEY_CLASS) != nullptr;
            for (const Key &key : section.keys)
                for (const char *lpWords : kDeviceLists) device = device || ListNumber(key.name, lpWords) > 0;
            if (device) unnamed.push_back(&section);
        }
        for (size_t i = 0; i < unnamed.size() && i < kUnnamedNotes; ++i)
            Note(unnamed[i]->nLine, unnamed[i]->name,
                 "[" + unnamed[i]->name + "] looks like a device section, but no Device N of [Remove Device] "
                 "names it: no check reads it",
                 "");
        if (unnamed.size() > kUnnamedNotes)
            Note(0, "", Number((long long)(unnamed.size() - kUnnamedNotes)) +
                            " more device sections that no Device N names", "");
    }

    // A value that no present device's whole text spells but that is one of
    // the IDs inside such a text, or differs from one only in blanks.
    void CheckHardwareId(const Section *pSection, const Key *pKey, const GUID *pGuid)
    {
        const std::vector<std::string> &texts = PresentTexts(pGuid);
        // The reader gives at most 255 characters of a value.
        std::string value = pKey->value.substr(0, CFG_TEXT_SIZE - 1);
        bValues_ = true;
        for (const std::string &text : texts)
            if (Same(text, value)) {
                bNamesPresent_ = true;
                return;
            }
        // A whole ID or a text but for blanks says more than a part of a
        // text, so every device is asked for those first.
        for (int pass = 0; pass < 2; ++pass) {
            for (const std::string &text : texts) {
                std::string why = pass == 0 ? NearMiss(text, value) : std::string();
                if (pass == 1 && !value.empty() && Fold(text).find(Fold(value)) != std::string::npos)
                    why = "is only part of the text of the present device \"" + text + "\" (a paste cut short?)";
                if (why.empty()) continue;
                Warn(pKey->nLine, pSection->name,
                     "\"" + pKey->name + "=" + pKey->value + "\" matches no device: it " + why,
                     "paste the whole text: " + pKey->name + "=" + text);
                return;
            }
        }
    }

    // Why the value, which is not the text, is nearly the text: one of its
    // IDs, or the text but for blanks; empty when neither.
    static std::string NearMiss(const std::string &text, const std::string &value)
    {
        {
            std::string why;
            size_t begin = 0;
            while (why.empty() && begin <= text.size()) {
                size_t end = text.find(',', begin);
                if (end == std::string::npos) end = text.size();
                if (Same(text.substr(begin, end - begin), value))
                    why = "is one of the IDs of the present device \"" + text +
                          "\", but values are compared with a device's whole text";
                begin = end + 1;
            }
            if (why.empty() && Same(StripBlanks(text), StripBlanks(value)))
                why = "differs only in blanks from the present device \"" + text + "\"";
            return why;
        }
    }

    LintResult *result_;
    DEVICE_VIEW *view_;
    std::vector<Section> sections_;
    std::unordered_map<std::string, size_t> sectionIndex_;  // folded name: first section of it
    std::set<std::string> named_;  // folded names of the sections a Device N names
    std::set<const Section *> checked_;  // the device sections checked
    bool bUnmarkedUtf16_ = false;  // UTF-16 without its mark: nothing of it is read
    bool bValues_ = false;          // a list value of a known class was checked
    bool bNamesPresent_ = false;    // and one of them is a present device's text
    // The names of the lines that begin with '[' but have no ']', and
    // their lines.
    std::vector<std::pair<std::string, int>> unclosed_;
    // The device texts already fetched, by class, so that a class used by several sections or
    // lists is read from the view once.
    std::vector<std::pair<const GUID *, std::vector<std::string>>> present_;
};

}  // namespace

int LintResult::WarningCount() const
{
    int n = 0;
    for (const LintWarning &warning : warnings) n += warning.bNote ? 0 : 1;
    return n;
}

int LintResult::NoteCount() const { return (int)warnings.size() - WarningCount(); }

void LintConfig(const std::vector<char> &bytes, DEVICE_VIEW *pView, LintResult *pResult)
{
    pResult->nEncoding = PROFILE_ENCODING_BYTES;
    pResult->warnings.clear();
    Linter linter(pResult, pView);
    linter.Run(bytes);
    // In the order of the file's lines; those without a line first.
    std::stable_sort(pResult->warnings.begin(), pResult->warnings.end(),
                     [](const LintWarning &a, const LintWarning &b) { return a.nLine < b.nLine; });
}

bool LintReadValue(const std::vector<char> &bytes, const char *lpSection, const char *lpKey, std::string *pValue)
{
    LintResult result;
    Linter linter(&result, nullptr);
    linter.Read(bytes);
    return linter.Value(lpSection, lpKey, pValue);
}

bool ReadConfigBytes(const char *lpPath, std::vector<char> *pBytes)
{
    pBytes->clear();
    FILE *file = fopen(lpPath, "rb");
    if (!file) return false;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, file)) > 0) pBytes->insert(pBytes->end(), buffer, buffer + got);
    bool ok = !ferror(file);
    fclose(file);
    return ok;
}

std::string JsonString(const std::string &text)
{
    std::string json = "\"";
    for (char c : text) {
        unsigned char u = (unsigned char)c;
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (u < 0x20 || u >= 0x7F) {
            char sz[8];
            snprintf(sz, sizeof sz, "\\u%04x", u);
            json += sz;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

bool LintWindowsCopy(const std::vector<char> &bytes, std::vector<char> *pCopy)
{
    if (ProfileEncoding((const unsigned char *)bytes.data(), bytes.size()) != PROFILE_ENCODING_UTF8_BOM) return false;
    // Windows' reader keeps the three bytes of the mark as part of line 1,
    // so that line is never a header or a key: as a comment it reads alike.
    pCopy->assign(1, ';');
    pCopy->insert(pCopy->end(), bytes.begin() + 3, bytes.end());
    return true;
}
