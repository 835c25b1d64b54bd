// kestrup: the setup program. It takes no options; its arguments are ignored.
#include "setup/Kestrup.h"

namespace {
// Stands for the instance handle that Windows gives a GUI program.
char instanceMarker;
}  // namespace

int main(int /*argc*/, char** /*argv*/) {
    return kestrup::WinMain(&instanceMarker, nullptr, nullptr, 1);
}
