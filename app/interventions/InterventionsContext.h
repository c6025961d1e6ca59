// What the interventions window and the communication form take from the program: its folder,
// its servers and its contacts with the desktop.
#pragma once

#include "Seams.h"
#include "ServerConfig.h"

#include <QString>

namespace HelpZelvanni {

struct InterventionsContext {
    QString programFolder; // the working directory read once at start
    ServerConfig servers;
    Services services;
};

} // namespace HelpZelvanni
