// loomsync-layout: lays out the install tree of loomway (see deploy/Layout.h).
#include <iostream>

#include "deploy/Layout.h"

int main(int argc, char** argv) {
    return Norvane::Deploy::runCommand(argc, argv, std::cout, std::cerr);
}
