#include "app/KestrelbayApp.h"

int main(int argc, char** argv) {
    kestrelbay::KestrelbayApp app(argc, argv);
    return app.run();
}
