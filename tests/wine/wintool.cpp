// Test-only helper for the Wine tests: looks at and talks to the windows of
// a running Quorvel.exe from the outside, as the platform or a user would.
//
//   wintool wait <class> <ms>            wait until a top-level window of the class exists
//   wintool gone <class> <ms>            wait until none exists
//   wintool count <class>                print how many top-level windows of the class exist
//   wintool title <class>                print its title
//   wintool visible <class>              print 1 when it is visible, else 0
//   wintool devchange <event> [devtype]  broadcast WM_DEVICECHANGE to the top-level windows
//   wintool dialog <caption>             print the text of control 1000 of that dialog
//   wintool key <caption> <vk>           press a key in the dialog
//   wintool close-dialog <caption>       ask the dialog to close (WM_CLOSE)
//   wintool screenshot <caption> <png>   save the dialog as a PNG picture
//   wintool resources <class>            print "handles user gdi" of the window's process
//   wintool watch <class> <caption> <ms> print what a user sees as it changes, for up to
//                                        <ms> or until the window of the class is gone:
//                                        "0 watching" first, then
//                                        "<ms> title <text>", "<ms> dialog <caption>|<text>",
//                                        "<ms> dialog closed", "<ms> window gone"
//   wintool squat <mutex|-> <class|-> <after ms> <for ms>
//                                        take Quorvel's names as another program could:
//                                        hold the named mutex at once (prints "mutex"),
//                                        make a hidden window of the class after <after ms>
//                                        (prints "window"), and keep both for <for ms> in
//                                        all or until WM_CLOSE reaches the window; prints
//                                        "closed <ms>" (since the start) or "timeout"
//   wintool hang <ms>                    show a window of its own, take the foreground,
//                                        print "hanging foreground=<0|1>", then stop
//                                        answering messages for <ms> (a hung program)
#include <windows.h>
#include <dbt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

static HWND FindTopLevel(const char *className) { return FindWindowA(className, NULL); }

static HWND FindDialog(const char *caption) { return FindWindowA("#32770", caption); }

struct ClassCount {
    const char *className;
    int count;
};

static BOOL CALLBACK CountOne(HWND hwnd, LPARAM lParam) {
    ClassCount *counting = (ClassCount *)lParam;
    char name[256] = "";
    GetClassNameA(hwnd, name, sizeof name);
    if (lstrcmpiA(name, counting->className) == 0) ++counting->count;
    return TRUE;
}

static int CountWindows(const char *className) {
    ClassCount counting = {className, 0};
    EnumWindows(CountOne, (LPARAM)&counting);
    return counting.count;
}

static int Wait(const char *className, int ms, bool present) {
    for (int waited = 0;; waited += 50) {
        if ((FindTopLevel(className) != NULL) == present) return 0;
        if (waited >= ms) return 1;
        Sleep(50);
    }
}

// PNG writing: stored (uncompressed) deflate blocks are enough here.
static unsigned long Crc(const unsigned char *data, size_t size, unsigned long crc) {
    static unsigned long table[256];
    if (!table[1])
        for (unsigned long n = 0; n < 256; ++n) {
            unsigned long c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320UL ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
    crc ^= 0xFFFFFFFFUL;
    for (size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFUL;
}

static void Put32(std::vector<unsigned char> &out, unsigned long v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back((unsigned char)(v >> shift));
}

static void Chunk(FILE *f, const char *type, const std::vector<unsigned char> &data) {
    std::vector<unsigned char> chunk;
    Put32(chunk, data.size());
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    Put32(chunk, Crc(chunk.data() + 4, chunk.size() - 4, 0));
    fwrite(chunk.data(), 1, chunk.size(), f);
}

static int WritePng(const char *path, int width, int height, const std::vector<unsigned char> &rgb) {
    std::vector<unsigned char> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + (size_t)y * width * 3, rgb.begin() + (size_t)(y + 1) * width * 3);
    }
    std::vector<unsigned char> z = {0x78, 0x01};
    unsigned long a = 1, b = 0;
    for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
    for (size_t pos = 0; pos < raw.size() || pos == 0;) {
        size_t n = raw.size() - pos < 65535 ? raw.size() - pos : 65535;
        z.push_back(pos + n == raw.size() ? 1 : 0);
        z.push_back(n & 0xFF), z.push_back(n >> 8), z.push_back(~n & 0xFF), z.push_back((~n >> 8) & 0xFF);
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
        if (n == 0) break;
    }
    Put32(z, (b << 16) | a);
    FILE *f = fopen(path, "wb");
    if (!f) return 1;
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    fwrite(signature, 1, 8, f);
    std::vector<unsigned char> header;
    Put32(header, width), Put32(header, height);
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Chunk(f, "IHDR", header);
    Chunk(f, "IDAT", z);
    Chunk(f, "IEND", {});
    fclose(f);
    return 0;
}

static int Screenshot(HWND hwnd, const char *path) {
    RECT r;
    GetWindowRect(hwnd, &r);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return 1;
    HDC screen = GetDC(NULL);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    SelectObject(memory, old);
    BITMAPINFO bi;
    ZeroMemory(&bi, sizeof bi);
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    std::vector<unsigned char> bgra((size_t)width * height * 4);
    GetDIBits(memory, bitmap, 0, height, bgra.data(), &bi, DIB_RGB_COLORS);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(NULL, screen);
    std::vector<unsigned char> rgb((size_t)width * height * 3);
    for (size_t i = 0; i < (size_t)width * height; ++i) {
        rgb[i * 3] = bgra[i * 4 + 2];
        rgb[i * 3 + 1] = bgra[i * 4 + 1];
        rgb[i * 3 + 2] = bgra[i * 4];
    }
    return WritePng(path, width, height, rgb);
}

static int Watch(const char *className, const char *caption, int ms) {
    std::string title, dialog;
    bool seenWindow = false;
    DWORD start = GetTickCount();
    printf("0 watching\n");
    fflush(stdout);
    for (;;) {
        DWORD now = GetTickCount() - start;
        HWND hwnd = FindTopLevel(className);
        if (!hwnd && seenWindow) {
            printf("%lu window gone\n", (unsigned long)now);
            break;
        }
        char text[512] = "";
        if (hwnd) {
            seenWindow = true;
            GetWindowTextA(hwnd, text, sizeof text);
            if (title != text) {
                title = text;
                printf("%lu title %s\n", (unsigned long)now, text);
            }
        }
        HWND found = FindDialog(caption);
        std::string shown;
        if (found) {
            char item[512] = "";
            GetWindowTextA(found, text, sizeof text);
            GetDlgItemTextA(found, 1000, item, sizeof item);
            shown = std::string(text) + "|" + item;
        }
        if (shown != dialog) {
            if (shown.empty())
                printf("%lu dialog closed\n", (unsigned long)now);
            else
                printf("%lu dialog %s\n", (unsigned long)now, shown.c_str());
            dialog = shown;
        }
        fflush(stdout);
        if ((int)now >= ms) break;
        Sleep(20);
    }
    fflush(stdout);
    return 0;
}

static LRESULT CALLBACK HangProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

// A program that takes the foreground and then hangs: its thread sleeps
// without pumping, so every message sent to its window waits for it.
static bool gSquatClosed = false;

static LRESULT CALLBACK SquatProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE) {
        gSquatClosed = true;
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

static int Squat(const char *mutexName, const char *className, int after, int ms) {
    DWORD start = GetTickCount();
    HANDLE mutex = NULL;
    if (strcmp(mutexName, "-") != 0) {
        mutex = CreateMutexA(NULL, FALSE, mutexName);
        if (!mutex) return 1;
        printf("mutex\n");
        fflush(stdout);
    }
    HWND hwnd = NULL;
    while ((int)(GetTickCount() - start) < ms && !gSquatClosed) {
        if (!hwnd && strcmp(className, "-") != 0 && (int)(GetTickCount() - start) >= after) {
            WNDCLASSA wc;
            ZeroMemory(&wc, sizeof wc);
            wc.lpfnWndProc = SquatProc;
            wc.hInstance = GetModuleHandleA(NULL);
            wc.lpszClassName = className;
            if (!RegisterClassA(&wc)) return 1;
            hwnd = CreateWindowExA(0, className, "squatter", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, NULL, NULL,
                                   wc.hInstance, NULL);
            if (!hwnd) return 1;
            printf("window\n");
            fflush(stdout);
        }
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(5);
    }
    if (gSquatClosed)
        printf("closed %lu\n", (unsigned long)(GetTickCount() - start));
    else
        printf("timeout\n");
    fflush(stdout);
    if (hwnd) DestroyWindow(hwnd);
    if (mutex) CloseHandle(mutex);
    return 0;
}

static int Hang(int ms) {
    WNDCLASSA wc;
    ZeroMemory(&wc, sizeof wc);
    wc.lpfnWndProc = HangProc;
    wc.hInstance = GetModuleHandleA(NULL);
    wc.lpszClassName = "QuorvelHungWndClass";
    if (!RegisterClassA(&wc)) return 1;
    HWND hwnd = CreateWindowExA(0, wc.lpszClassName, "hung program", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100,
                                400, 300, NULL, NULL, wc.hInstance, NULL);
    if (!hwnd) return 1;
    // On a loaded machine the focus events of the display can come late and
    // hand the foreground back for a moment: ask again until the window has
    // held it for 300 ms (or 5 s have passed).
    DWORD held = GetTickCount();
    for (DWORD start = GetTickCount(); GetTickCount() - start < 5000;) {
        if (GetForegroundWindow() != hwnd) {
            SetForegroundWindow(hwnd);
            held = GetTickCount();
        } else if (GetTickCount() - held >= 300) {
            break;
        }
        MSG msg;
        while (PeekMessageA(&msg, NULL, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        Sleep(10);
    }
    printf("hanging foreground=%d\n", GetForegroundWindow() == hwnd ? 1 : 0);
    fflush(stdout);
    Sleep(ms);
    DestroyWindow(hwnd);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    if (std::string(argv[1]) == "squat" && argc == 6) return Squat(argv[2], argv[3], atoi(argv[4]), atoi(argv[5]));
    if (std::string(argv[1]) == "watch" && argc == 5) return Watch(argv[2], argv[3], atoi(argv[4]));
    std::string command = argv[1];
    if (command == "hang" && argc == 3) return Hang(atoi(argv[2]));
    if (command == "wait" && argc == 4) return Wait(argv[2], atoi(argv[3]), true);
    if (command == "gone" && argc == 4) return Wait(argv[2], atoi(argv[3]), false);
    if (command == "count" && argc == 3) {
        printf("%d\n", CountWindows(argv[2]));
        return 0;
    }
    if (command == "title" && argc == 3) {
        HWND hwnd = FindTopLevel(argv[2]);
        char text[512] = "";
        if (!hwnd) return 1;
        GetWindowTextA(hwnd, text, sizeof text);
        printf("%s\n", text);
        return 0;
    }
    if (command == "visible" && argc == 3) {
        HWND hwnd = FindTopLevel(argv[2]);
        if (!hwnd) return 1;
        printf("%d\n", IsWindowVisible(hwnd) ? 1 : 0);
        return 0;
    }
    if (command == "devchange" && argc >= 3) {
        WPARAM event = strtoul(argv[2], NULL, 0);
        DEV_BROADCAST_HDR header = {sizeof header, 0, 0};
        LPARAM data = 0;
        if (argc >= 4) {
            header.dbch_devicetype = strtoul(argv[3], NULL, 0);
            data = (LPARAM)&header;
        }
        DWORD_PTR result = 0;
        SendMessageTimeoutA(HWND_BROADCAST, WM_DEVICECHANGE, event, data, SMTO_ABORTIFHUNG, 5000, &result);
        return 0;
    }
    if (command == "dialog" && argc == 3) {
        HWND dialog = FindDialog(argv[2]);
        char text[512] = "";
        if (!dialog) return 1;
        GetDlgItemTextA(dialog, 1000, text, sizeof text);
        printf("%s\n", text);
        return 0;
    }
    if (command == "key" && argc == 4) {
        HWND dialog = FindDialog(argv[2]);
        if (!dialog) return 1;
        UINT vk = strtoul(argv[3], NULL, 0);
        PostMessageA(dialog, WM_KEYDOWN, vk, 1);
        PostMessageA(dialog, WM_KEYUP, vk, 0xC0000001);
        return 0;
    }
    if (command == "close-dialog" && argc == 3) {
        HWND dialog = FindDialog(argv[2]);
        if (!dialog) return 1;
        PostMessageA(dialog, WM_CLOSE, 0, 0);
        return 0;
    }
    if (command == "screenshot" && argc == 4) {
        HWND dialog = FindDialog(argv[2]);
        return dialog ? Screenshot(dialog, argv[3]) : 1;
    }
    if (command == "resources" && argc == 3) {
        HWND hwnd = FindTopLevel(argv[2]);
        if (!hwnd) return 1;
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION, FALSE, pid);
        if (!process) return 1;
        DWORD handles = 0;
        GetProcessHandleCount(process, &handles);
        printf("%lu %lu %lu\n", (unsigned long)handles, (unsigned long)GetGuiResources(process, GR_USEROBJECTS),
               (unsigned long)GetGuiResources(process, GR_GDIOBJECTS));
        CloseHandle(process);
        return 0;
    }
    fprintf(stderr, "wintool: bad arguments\n");
    return 2;
}
