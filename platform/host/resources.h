// The program's resources as the host layer sees them.
#ifndef QUORVEL_HOST_RESOURCES_H
#define QUORVEL_HOST_RESOURCES_H

#include <string>
#include <vector>

#include "types.h"

namespace host {

// A static control of a dialog (the icon, or a text empty at creation).
struct ControlTemplate {
    int id;
    DWORD style;
};

struct DialogTemplate {
    int id;
    DWORD style;
    std::string caption;
    std::vector<ControlTemplate> controls;
};

// The dialog template of that resource number, or null.
const DialogTemplate *ResourceDialog(int id);
bool ResourceHasIcon(int id);

}  // namespace host

#endif
