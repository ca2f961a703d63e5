// The helpers' way of standing between the system's code and a Windows
// DLL: the helper's own import entry of a function is pointed at a stub.
#ifndef QUORVEL_IMPORT_PATCH_H
#define QUORVEL_IMPORT_PATCH_H

#include <windows.h>

#include <string.h>

// Points this module's import entry of the function at the stub; returns
// the function it pointed at, or null when the module does not import it.
inline void *PatchImport(const char *dll, const char *name, void *stub) {
    BYTE *base = reinterpret_cast<BYTE *>(GetModuleHandleA(NULL));
    IMAGE_NT_HEADERS *nt = reinterpret_cast<IMAGE_NT_HEADERS *>(base + reinterpret_cast<IMAGE_DOS_HEADER *>(base)->e_lfanew);
    IMAGE_DATA_DIRECTORY dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (IMAGE_IMPORT_DESCRIPTOR *imp = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR *>(base + dir.VirtualAddress);
         imp->Name; ++imp) {
        if (_stricmp(reinterpret_cast<char *>(base + imp->Name), dll) != 0) continue;
        IMAGE_THUNK_DATA *thunk = reinterpret_cast<IMAGE_THUNK_DATA *>(base + imp->FirstThunk);
        IMAGE_THUNK_DATA *names = reinterpret_cast<IMAGE_THUNK_DATA *>(
            base + (imp->OriginalFirstThunk ? imp->OriginalFirstThunk : imp->FirstThunk));
        for (; names->u1.AddressOfData; ++names, ++thunk) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) continue;
            IMAGE_IMPORT_BY_NAME *byName = reinterpret_cast<IMAGE_IMPORT_BY_NAME *>(base + names->u1.AddressOfData);
            if (strcmp(reinterpret_cast<char *>(byName->Name), name) != 0) continue;
            DWORD protect = 0;
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, PAGE_READWRITE, &protect);
            void *previous = reinterpret_cast<void *>(thunk->u1.Function);
            thunk->u1.Function = reinterpret_cast<DWORD_PTR>(stub);
            VirtualProtect(&thunk->u1.Function, sizeof thunk->u1.Function, protect, &protect);
            return previous;
        }
    }
    return nullptr;
}

#endif
