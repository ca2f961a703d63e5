// The reader of a recorded plug: one JSON object a line, as the watch writes
// it.  Only the few forms a plug's line uses are understood; a value of any
// other form is passed over whole.
#include <stdlib.h>

#include "config/config.h"
#include "tools/probe/lint.h"
#include "tools/probe/replay.h"

namespace {

// A position in a line that the caller keeps alive, as s is only a reference. The readers below
// move i forward and do not put it back when they fail, so after a false the line has to be given
// up.
struct Cursor {
    const std::string &s;
    size_t i;
};

// A carriage return counts as space, so that a line ending in CR LF still parses after the split
// at LF.
void SkipSpace(Cursor *c)
{
    while (c->i < c->s.size() && (c->s[c->i] == ' ' || c->s[c->i] == '\t' || c->s[c->i] == '\r')) {
        c->i++;
    }
}

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
    return -1;
}

// A string at the cursor; \u00XX is the byte XX, as the probe writes the
// bytes of a text that are not plain ASCII.
bool ReadString(Cursor *c, std::string *pText)
{
    if (c->i >= c->s.size() || c->s[c->i] != '"') return false;
    c->i++;
    pText->clear();
    while (c->i < c->s.size()) {
        char ch = c->s[c->i++];
        if (ch == '"') return true;
        if (ch != '\\') {
            *pText += ch;
            continue;
        }
        if (c->i >= c->s.size()) return false;
        ch = c->s[c->i++];
        switch (ch) {
        case '"': case '\\': case '/': *pText += ch; break;
        case 'b': *pText += '\b'; break;
        case 'f': *pText += '\f'; break;
        case 'n': *pText += '\n'; break;
        case 'r': *pText += '\r'; break;
        case 't': *pText += '\t'; break;
        case 'u': {
            unsigned code = 0;
            for (int k = 0; k < 4; k++) {
                // The end of the line counts as a bad digit, so an escape cut short fails instead
                // of being read past the text.
                int d = c->i < c->s.size() ? HexDigit(c->s[c->i++]) : -1;
                if (d < 0) return false;
                code = code * 16 + (unsigned)d;
            }
            *pText += code < 0x100 ? (char)code : '?';
            break;
        }
        default:
            return false;
        }
    }
    return false;
}

// Declared ahead because SkipValue and SkipContainer call each other.
bool SkipValue(Cursor *c, int nDepth);

// Expects the cursor on the opening bracket and tells an object from an array by close alone: with
// '}' a quoted name and a colon must precede each value. A comma has to be followed by another
// member, so [1,] fails when SkipValue finds no character before the bracket.
bool SkipContainer(Cursor *c, char close, int nDepth)
{
    std::string ignored;
    c->i++;
    SkipSpace(c);
    if (c->i < c->s.size() && c->s[c->i] == close) {
        c->i++;
        return true;
    }
    for (;;) {
        if (close == '}') {
            if (!ReadString(c, &ignored)) return false;
            SkipSpace(c);
            if (c->i >= c->s.size() || c->s[c->i] != ':') return false;
            c->i++;
        }
        if (!SkipValue(c, nDepth + 1)) return false;
        SkipSpace(c);
        if (c->i < c->s.size() && c->s[c->i] == ',') {
            c->i++;
            SkipSpace(c);
            continue;
        }
        if (c->i < c->s.size() && c->s[c->i] == close) {
            c->i++;
            return true;
        }
        return false;
    }
}

bool SkipValue(Cursor *c, int nDepth)
{
    std::string ignored;
    SkipSpace(c);
    // Bounds the recursion. The value of a field is at depth 0 and each container adds one, so 17
    // containers may nest, but a value inside the 17th is at depth 17 and is refused.
    if (c->i >= c->s.size() || nDepth > 16) return false;
    char ch = c->s[c->i];
    if (ch == '"') return ReadString(c, &ignored);
    if (ch == '{') return SkipContainer(c, '}', nDepth);
    if (ch == '[') return SkipContainer(c, ']', nDepth);
    size_t start = c->i;
    // Numbers, true, false and null are not checked, only run over up to the next delimiter; one
    // character is enough for a value.
    while (c->i < c->s.size() && c->s[c->i] != ',' && c->s[c->i] != '}' && c->s[c->i] != ']' &&
           c->s[c->i] != ' ' && c->s[c->i] != '\t' && c->s[c->i] != '\r') {
        c->i++;
    }
    return c->i > start;
}

// A whole number from 0 to 0xFFFFFFFF.
bool ReadNumber(Cursor *c, unsigned long *pValue)
{
    unsigned long long value = 0;
    size_t start = c->i;
    while (c->i < c->s.size() && c->s[c->i] >= '0' && c->s[c->i] <= '9') {
        value = value * 10 + (unsigned)(c->s[c->i++] - '0');
        // Tested after every digit, so value is at most 0xFFFFFFFF before the next multiplication
        // and the 64-bit variable cannot overflow. 4294967295 passes and 4294967296 fails.
        if (value > 0xFFFFFFFFull) return false;
    }
    *pValue = (unsigned long)value;
    // At least one digit is required, so -5 fails here. Of 1.5 only the 1 is taken, and
    // ParsePlugLine then refuses the point that follows.
    return c->i > start;
}

}  // namespace

// Collects the fields in whatever order they come, then checks them against the op. FALSE means a
// malformed line, with pError set. TRUE with *pbKnown false means a readable line whose op is none
// of the four; pEvent is then not to be used, as its op was not set.
BOOL ParsePlugLine(const std::string &line, PlugEvent *pEvent, bool *pbKnown, std::string *pError)
{
    Cursor c{line, 0};
    std::string key;
    std::string op;
    bool bTime = false;
    bool bEvent = false;
    unsigned long value;

    *pbKnown = false;
    pEvent->t = 0;
    pEvent->className.clear();
    pEvent->text.clear();
    pEvent->name.clear();
    pEvent->instance.clear();
    pEvent->event = 0;
    pEvent->deviceType = PLUG_NO_DEVICE_TYPE;
    SkipSpace(&c);
    if (c.i >= line.size() || line[c.i] != '{') {
        *pError = "not a JSON object";
        return FALSE;
    }
    c.i++;
    SkipSpace(&c);
    while (c.i < line.size() && line[c.i] != '}') {
        if (!ReadString(&c, &key)) {
            *pError = "a field's name is not a string";
            return FALSE;
        }
        SkipSpace(&c);
        if (c.i >= line.size() || line[c.i] != ':') {
            *pError = "no ':' after \"" + key + "\"";
            return FALSE;
        }
        c.i++;
        SkipSpace(&c);
        std::string *pText = key == "op" ? &op : key == "class" ? &pEvent->className : key == "text" ? &pEvent->text
                             : key == "name" ? &pEvent->name : key == "instance" ? &pEvent->instance : NULL;
        // A null leaves the text as it was, which is empty unless the same name came earlier in
        // the line.
        if (pText != NULL && c.i < line.size() && line[c.i] == 'n' && line.compare(c.i, 4, "null") == 0) {
            c.i += 4;
        } else if (pText != NULL) {
            if (!ReadString(&c, pText)) {
                *pError = "\"" + key + "\" is not a string";
                return FALSE;
            }
        } else if (key == "t" || key == "event" || key == "devicetype") {
            if (!ReadNumber(&c, &value)) {
                *pError = "\"" + key + "\" is not a whole number";
                return FALSE;
            }
            if (key == "t") {
                pEvent->t = value;
                // A flag of its own, since 0 is a valid time and could not show that "t" was
                // absent. bEvent does the same for "event".
                bTime = true;
            } else if (key == "event") {
                pEvent->event = (unsigned int)value;
                bEvent = true;
            } else {
                pEvent->deviceType = (unsigned int)value;
            }
        } else if (!SkipValue(&c, 0)) {
            *pError = "the value of \"" + key + "\" cannot be read";
            return FALSE;
        }
        SkipSpace(&c);
        if (c.i < line.size() && line[c.i] == ',') {
            c.i++;
            SkipSpace(&c);
        } else if (c.i >= line.size() || line[c.i] != '}') {
            *pError = "no ',' or '}' after \"" + key + "\"";
            return FALSE;
        }
    }
    if (c.i >= line.size()) {
        *pError = "the object is not closed";
        return FALSE;
    }
    c.i++;
    SkipSpace(&c);
    if (c.i != line.size()) {
        *pError = "text after the object";
        return FALSE;
    }
    if (op.empty()) {
        *pError = "no \"op\"";
        return FALSE;
    }
    if (op == "present" || op == "arrive" || op == "depart") {
        pEvent->op = op == "present" ? PLUG_PRESENT : op == "arrive" ? PLUG_ARRIVE : PLUG_DEPART;
        if (pEvent->className.empty()) {
            *pError = "a device without \"class\"";
            return FALSE;
        }
    } else if (op == "notify") {
        pEvent->op = PLUG_NOTIFY;
        if (!bEvent) {
            *pError = "a notification without \"event\"";
            return FALSE;
        }
    } else {
        // Leaves before "t" is asked for, so a "start" line passes here with its fields skipped.
        return TRUE;
    }
    if (!bTime) {
        *pError = "no \"t\"";
        return FALSE;
    }
    *pbKnown = true;
    return TRUE;
}

// All or nothing: one bad line empties pPlug and fails the whole file. A file that holds no known
// event succeeds with an empty plug.
BOOL ReadPlugFile(LPCSTR lpPath, Plug *pPlug, std::string *pError)
{
    std::vector<char> bytes;
    size_t start = 0;
    int nLine = 0;

    pPlug->clear();
    if (!ReadConfigBytes(lpPath, &bytes)) {
        *pError = "it cannot be opened";
        return FALSE;
    }
    const std::string content(bytes.begin(), bytes.end());
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        std::string line = content.substr(start, end == std::string::npos ? std::string::npos : end - start);
        PlugEvent event;
        bool bKnown;
        std::string why;
        // Counted before blank lines are passed over, so the number in an error is the true place
        // of the line in the file.
        nLine++;
        // Moved on before the continue below, or a blank line would be read forever. A last line
        // without LF sets start to the size, which ends the loop.
        start = end == std::string::npos ? content.size() : end + 1;
        if (line.find_first_not_of(" \t\r") == std::string::npos) {
            continue;
        }
        if (!ParsePlugLine(line, &event, &bKnown, &why)) {
            *pError = "line " + std::to_string(nLine) + ": " + why;
            pPlug->clear();
            return FALSE;
        }
        if (bKnown) {
            pPlug->push_back(event);
        }
    }
    return TRUE;
}

// lpPath must hold CFG_TEXT_SIZE characters. pReason is written only on failure, which CheckPlug
// depends on: an empty reason there means go on.
BOOL LoadPlugFile(LPCSTR lpName, LPSTR lpPath, Plug *pPlug, std::string *pReason)
{
    std::string why;

    lpPath[0] = 0;
    // Only ReadPlugFile fills why, so when it is still empty the file was not located, and the
    // message says that instead.
    if (lstrlenA(lpName) < CFG_TEXT_SIZE && ProbeLocateFile(lpName, lpPath) && ReadPlugFile(lpPath, pPlug, &why)) {
        return TRUE;
    }
    *pReason = "the plug's recording " + std::string(lpPath[0] ? lpPath : lpName) +
               " cannot be read: " + (why.empty() ? std::string("it was not found") : why);
    return FALSE;
}
