// The program's resources as the host layer sees them: read from the same
// resource script and resource header that the Windows build compiles.
#ifndef QUORVEL_HOST_RESOURCES_H
#define QUORVEL_HOST_RESOURCES_H

#include <string>
#include <vector>

#include "control.h"
#include "types.h"

namespace host {

struct ControlTemplate {
    std::string text;
    int textOrdinal = -1;  // a resource number given as the text, -1 for none
    int id = 0;
    std::string className;
    DWORD style = 0;
    DWORD exStyle = 0;
    Rect rect = {0, 0, 0, 0};
};

struct DialogTemplate {
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    Rect rect = {0, 0, 0, 0};
    std::string caption;
    int fontSize = 0;
    std::string font;
    std::vector<ControlTemplate> controls;
};

// The dialog template of that resource number, or null.
const DialogTemplate *ResourceDialog(int id);
bool ResourceHasIcon(int id);

}  // namespace host

#endif
