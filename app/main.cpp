/*
 * Program entry: runs the application object and returns the exit code its Run gives.
 */
#include "app/window/tallydesk_app.h"

int main(int argc, char** argv) {
    CMytallydeskApp app;
    return app.Run(argc, argv);
}
