// Fuzz target of the profile line grammar and of the parse built on it, in
// memory: any bytes as the file.
//
// Input: byte 0 chooses the rendering the lines are compared with (modulo
// 3: LF line ends, a final line end, UTF-16LE), the rest is the file.
//
// Each line the grammar gives lies within the bytes and after the one
// before it, its name and value lie within it, trimmed of blanks, and its
// kind agrees with its first character.  The lines are the same, kind,
// name and value, for renderings of the bytes that Windows' reader cannot
// tell apart: LF for each CRLF and lone CR, a line end added at the end, and the bytes
// as UTF-16LE behind a byte-order mark.  The parse holds a section for
// each header and a key for each key line below the first header of its
// name, by their folded names, and nothing else.  (The file-based target, profile, covers the
// reader's copy of a file and its buffers.)
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <unordered_set>

#include "platform/host/profile_control.h"
#include "shared/profile_syntax.h"

namespace {

void Check(bool condition, const char *what) {
    if (condition) return;
    fprintf(stderr, "profile grammar invariant broken: %s\n", what);
    abort();
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

void CheckTrimmed(const char *begin, const char *end, const char *what) {
    if (begin == end) return;
    Check(!Blank(*begin) && !Blank(end[-1]), what);
}

std::string Folded(const char *begin, const char *end) {
    std::string name(begin, end);
    for (char &c : name) c = ProfileFold(c);
    return name;
}

// Checks each line as the walk gives it, that every header and every key
// line below the first header of its name is in the parse, and at the end
// that the parse holds no more sections and keys than there are headers
// and key lines below headers.
class LineChecker {
public:
    explicit LineChecker(const host::ProfileSections &parsed) : parsed_(parsed) {}

    void Line(const PROFILE_LINE &line, const char *p, const char *next, const char *limit) {
        Check(next > p && next <= limit, "a line that does not move on");
        Check(line.pLine == p && line.pLineEnd >= line.pLine && line.pLineEnd <= next, "a line outside its bytes");
        Check(memchr(line.pLine, 0, line.pLineEnd - line.pLine) == nullptr, "a NUL inside what counts of a line");
        const char *first = line.pLine;
        while (first < line.pLineEnd && Blank(*first)) ++first;
        bool named = line.nKind == PROFILE_LINE_SECTION || line.nKind == PROFILE_LINE_KEY;
        Check(named == (line.pName != nullptr), "a name on a line of another kind");
        if (named) {
            Check(line.pName >= line.pLine && line.pNameEnd >= line.pName && line.pNameEnd <= line.pLineEnd,
                  "a name outside its line");
            CheckTrimmed(line.pName, line.pNameEnd, "a name not trimmed");
        }
        switch (line.nKind) {
        case PROFILE_LINE_BLANK:
            Check(first == line.pLineEnd, "a blank line with text");
            break;
        case PROFILE_LINE_COMMENT:
            Check(first < line.pLineEnd && *first == ';', "a comment without its ';'");
            break;
        case PROFILE_LINE_SECTION:
            Check(*first == '[' && memchr(first, ']', line.pLineEnd - first) != nullptr, "a header without brackets");
        {
            std::string name = Folded(line.pName, line.pNameEnd);
            auto section = parsed_.find(name);
            Check(section != parsed_.end(), "a header missing from the parse");
            // The keys of a section are those below its first header.
            current_ = seen_.insert(name).second ? &section->second : nullptr;
            inSection_ = true;
            ++headers_;
        }
            break;
        case PROFILE_LINE_KEY:
            Check(line.pValue >= line.pNameEnd && line.pValueEnd >= line.pValue && line.pValueEnd <= line.pLineEnd,
                  "a value outside its line");
            Check(memchr(line.pName, '=', line.pNameEnd - line.pName) == nullptr, "a key name holding '='");
            Check(*first != ';', "a comment taken as a key");
            keyLines_ += inSection_;
            if (current_) {
                Check(current_->count(Folded(line.pName, line.pNameEnd)) == 1, "a key line missing from the parse");
            }
            break;
        default:
            Check(line.nKind == PROFILE_LINE_OTHER, "a line of no kind");
            Check(first < line.pLineEnd, "an empty line of kind other");
            break;
        }
    }

    void Finish() const {
        size_t keys = 0;
        for (const auto &section : parsed_) keys += section.second.size();
        Check(parsed_.size() <= headers_, "a section in the parse with no header");
        Check(keys <= keyLines_, "a key in the parse with no line");
    }

private:
    const host::ProfileSections &parsed_;
    std::unordered_set<std::string> seen_;
    const std::unordered_map<std::string, std::string> *current_ = nullptr;
    bool inSection_ = false;
    size_t headers_ = 0, keyLines_ = 0;
};

void CheckLines(const char *data, size_t size, const host::ProfileSections &parsed) {
    LineChecker checker(parsed);
    for (const char *p = data, *limit = data + size; p < limit;) {
        PROFILE_LINE line;
        const char *next = NextProfileLine(p, limit, &line);
        checker.Line(line, p, next, limit);
        p = next;
    }
    checker.Finish();
}

bool SameText(const char *a, const char *aEnd, const char *b, const char *bEnd) {
    return aEnd - a == bEnd - b && (a == aEnd || memcmp(a, b, aEnd - a) == 0);
}

// Walks the lines of two renderings side by side, checking those of the
// first.
bool SameLines(const std::string &one, const std::string &other, LineChecker *checker) {
    const char *p = one.data(), *pLimit = p + one.size();
    const char *q = other.data(), *qLimit = q + other.size();
    while (p < pLimit || q < qLimit) {
        PROFILE_LINE a = {}, b = {};
        if (p < pLimit) {
            const char *next = NextProfileLine(p, pLimit, &a);
            checker->Line(a, p, next, pLimit);
            p = next;
        } else {
            a.nKind = PROFILE_LINE_BLANK;  // what a final line end adds
        }
        if (q < qLimit) {
            q = NextProfileLine(q, qLimit, &b);
        } else {
            b.nKind = PROFILE_LINE_BLANK;
        }
        if (a.nKind != b.nKind || !SameText(a.pLine, a.pLineEnd, b.pLine, b.pLineEnd)) return false;
        if (a.pName && !SameText(a.pName, a.pNameEnd, b.pName, b.pNameEnd)) return false;
        if (a.nKind == PROFILE_LINE_KEY && !SameText(a.pValue, a.pValueEnd, b.pValue, b.pValueEnd)) return false;
    }
    checker->Finish();
    return true;
}


// Every line end as LF: CRLF and a lone CR alike.
std::string LfLineEnds(const std::string &bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            out += bytes[i];
        } else if (i + 1 >= bytes.size() || bytes[i + 1] != '\n') {
            out += '\n';
        }
    }
    return out;
}

std::string AsUtf16(const std::string &bytes) {
    std::string out(2 + 2 * bytes.size(), '\0');
    out[0] = '\xFF';
    out[1] = '\xFE';
    for (size_t i = 0; i < bytes.size(); ++i) out[2 + 2 * i] = bytes[i];
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    int rendering = data[0] % 3;
    ++data;
    --size;
    std::string bytes((const char *)data, size);
    host::ProfileSections parsed = host::ParseProfileBytes(bytes);
    for (const auto &section : parsed)
        for (const auto &key : section.second) {
            Check(key.first.find('=') == std::string::npos, "a parsed key name holding '='");
            CheckTrimmed(key.first.data(), key.first.data() + key.first.size(), "a parsed key not trimmed");
        }

    if (ProfileEncoding(data, size) == PROFILE_ENCODING_UTF16LE) {
        std::string decoded(size / 2, '\0');
        decoded.resize(ProfileDecodeUtf16(data, size, &decoded[0]));
        CheckLines(decoded.data(), decoded.size(), parsed);
        return 0;
    }
    LineChecker checker(parsed);
    if (rendering == 0) {
        Check(SameLines(bytes, LfLineEnds(bytes), &checker), "CRLF or CR read unlike LF");
    } else if (rendering == 1) {
        Check(SameLines(bytes, bytes + "\n", &checker), "a final line end changed the lines");
    } else {
        // A UTF-8 mark stays part of the first line in both renderings.
        std::string wide = AsUtf16(bytes);
        std::string decoded(wide.size() / 2, '\0');
        decoded.resize(ProfileDecodeUtf16((const unsigned char *)wide.data(), wide.size(), &decoded[0]));
        Check(SameLines(bytes, decoded, &checker), "the bytes as UTF-16LE read otherwise");
    }
    return 0;
}
