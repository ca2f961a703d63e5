// A small reader of the resource script: the DIALOG and ICON statements of
// res/Quorvel.rc and the #define lines of the header it includes, enough to
// create the program's dialogs and load its icon in the host build.
#include "resources.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

namespace host {
namespace {

#ifndef QUORVEL_RC_FILE
#define QUORVEL_RC_FILE "res/Quorvel.rc"
#endif
struct Resources {
    bool loaded = false;
    std::string rcPath = QUORVEL_RC_FILE;
    std::map<std::string, long> symbols;
    std::vector<DialogTemplate> dialogs;
    std::vector<int> icons;
};

Resources &R() {
    static Resources resources;
    return resources;
}

[[noreturn]] void Fail(const std::string &what) {
    throw std::runtime_error("resource script " + R().rcPath + ": " + what);
}

void DefineSystemSymbols() {
    static const struct {
        const char *name;
        long value;
    } known[] = {
        {"WS_POPUP", (long)0x80000000u}, {"WS_CHILD", 0x40000000}, {"WS_VISIBLE", 0x10000000},
        {"WS_CAPTION", 0x00C00000},      {"WS_BORDER", 0x00800000}, {"WS_SYSMENU", 0x00080000},
        {"WS_GROUP", 0x00020000},        {"WS_TABSTOP", 0x00010000}, {"DS_SETFONT", 0x40},
        {"DS_MODALFRAME", 0x80},         {"DS_3DLOOK", 0x4},         {"DS_CENTER", 0x800},
        {"SS_LEFT", 0},                  {"SS_ICON", 3},             {"SS_CENTER", 1},
    };
    for (const auto &k : known) R().symbols[k.name] = k.value;
}

std::string ReadFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Tokens of one line: names and numbers, quoted strings (kept with their
// quotes), and the punctuation ',' and '|'.
std::vector<std::string> Tokens(const std::string &line) {
    std::vector<std::string> tokens;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (isspace((unsigned char)c)) {
            ++i;
        } else if (c == '/' && i + 1 < line.size() && line[i + 1] == '/') {
            break;
        } else if (c == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos) Fail("unterminated string: " + line);
            tokens.push_back(line.substr(i, end - i + 1));
            i = end + 1;
        } else if (c == ',' || c == '|') {
            tokens.push_back(std::string(1, c));
            ++i;
        } else {
            size_t start = i;
            while (i < line.size() && !isspace((unsigned char)line[i]) && line[i] != ',' && line[i] != '|' &&
                   line[i] != '"')
                ++i;
            tokens.push_back(line.substr(start, i - start));
        }
    }
    return tokens;
}

long Value(const std::string &token) {
    if (token.empty()) Fail("empty value");
    if (isdigit((unsigned char)token[0]) || token[0] == '-') return strtol(token.c_str(), nullptr, 0);
    auto it = R().symbols.find(token);
    if (it == R().symbols.end()) Fail("unknown symbol " + token);
    return it->second;
}

// Splits the tokens after the first `skip` into comma-separated arguments,
// each the OR of its '|'-joined terms (or a string).
std::vector<std::vector<std::string>> Arguments(const std::vector<std::string> &tokens, size_t skip) {
    std::vector<std::vector<std::string>> args(1);
    for (size_t i = skip; i < tokens.size(); ++i) {
        if (tokens[i] == ",")
            args.emplace_back();
        else if (tokens[i] != "|")
            args.back().push_back(tokens[i]);
    }
    return args;
}

long OrOf(const std::vector<std::string> &terms) {
    long value = 0;
    for (const std::string &term : terms) value |= Value(term);
    return value;
}

bool IsString(const std::vector<std::string> &arg) { return arg.size() == 1 && arg[0][0] == '"'; }

std::string Unquote(const std::string &token) { return token.substr(1, token.size() - 2); }

void ReadHeader(const std::string &path) {
    std::istringstream lines(ReadFile(path));
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> t = Tokens(line);
        if (t.size() == 3 && t[0] == "#define") R().symbols[t[1]] = Value(t[2]);
    }
}

void Load() {
    Resources &r = R();
    r.symbols.clear();
    r.dialogs.clear();
    r.icons.clear();
    DefineSystemSymbols();
    std::istringstream lines(ReadFile(r.rcPath));
    std::string line;
    DialogTemplate *dialog = nullptr;
    bool inControls = false;
    int skipDepth = 0;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::vector<std::string> t = Tokens(line);
        if (t.empty()) continue;
        if (t[0] == "#include") {
            if (t.size() > 1 && t[1][0] == '"') {
                // As the resource compiler does: beside the script.
                std::string dir = r.rcPath.substr(0, r.rcPath.find_last_of('/') + 1);
                ReadHeader(dir + Unquote(t[1]));
            }
            continue;
        }
        if (t[0][0] == '#') continue;
        if (skipDepth > 0) {
            if (t[0] == "BEGIN" || t[0] == "{") ++skipDepth;
            if (t[0] == "END" || t[0] == "}") --skipDepth;
            continue;
        }
        if (dialog && !inControls) {
            if (t[0] == "STYLE") {
                dialog->style = (DWORD)OrOf(Arguments(t, 1)[0]);
            } else if (t[0] == "EXSTYLE") {
                dialog->exStyle = (DWORD)OrOf(Arguments(t, 1)[0]);
            } else if (t[0] == "CAPTION") {
                dialog->caption = Unquote(t[1]);
            } else if (t[0] == "FONT") {
                auto args = Arguments(t, 1);
                dialog->fontSize = (int)Value(args[0][0]);
                dialog->font = Unquote(args[1][0]);
            } else if (t[0] == "BEGIN" || t[0] == "{") {
                inControls = true;
            } else {
                Fail("unexpected line in a dialog: " + line);
            }
            continue;
        }
        if (dialog && inControls) {
            if (t[0] == "END" || t[0] == "}") {
                dialog = nullptr;
                inControls = false;
                continue;
            }
            if (t[0] != "CONTROL") Fail("only CONTROL statements are read in a dialog: " + line);
            auto args = Arguments(t, 1);
            if (args.size() < 8) Fail("CONTROL needs eight arguments: " + line);
            ControlTemplate control;
            if (IsString(args[0]))
                control.text = Unquote(args[0][0]);
            else
                control.textOrdinal = (int)OrOf(args[0]);
            control.id = (int)OrOf(args[1]);
            control.className = IsString(args[2]) ? Unquote(args[2][0]) : args[2][0];
            control.style = (DWORD)OrOf(args[3]);
            control.rect = {(int)OrOf(args[4]), (int)OrOf(args[5]), (int)OrOf(args[6]), (int)OrOf(args[7])};
            if (args.size() > 8) control.exStyle = (DWORD)OrOf(args[8]);
            dialog->controls.push_back(control);
            continue;
        }
        if (t.size() >= 2 && (t[1] == "DIALOG" || t[1] == "DIALOGEX")) {
            auto args = Arguments(t, 2);
            if (args.size() < 4) Fail("DIALOG needs a position and a size: " + line);
            r.dialogs.emplace_back();
            dialog = &r.dialogs.back();
            dialog->id = (int)Value(t[0]);
            dialog->rect = {(int)OrOf(args[0]), (int)OrOf(args[1]), (int)OrOf(args[2]), (int)OrOf(args[3])};
            continue;
        }
        if (t.size() >= 2 && t[1] == "ICON") {
            r.icons.push_back((int)Value(t[0]));
            continue;
        }
        if (t[0] == "BEGIN" || t[0] == "{") skipDepth = 1;  // a block of a statement not read here
    }
    if (dialog) Fail("dialog without END");
    r.loaded = true;
}

Resources &Loaded() {
    if (!R().loaded) Load();
    return R();
}

}  // namespace

const DialogTemplate *ResourceDialog(int id) {
    for (const DialogTemplate &d : Loaded().dialogs)
        if (d.id == id) return &d;
    return nullptr;
}

bool ResourceHasIcon(int id) {
    for (int icon : Loaded().icons)
        if (icon == id) return true;
    return false;
}

}  // namespace host
