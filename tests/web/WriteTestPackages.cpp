// Writes the packages shaped like other Newton tools' into a folder, for the page's tests.
#include "ThirdPartyPackages.h"

#include <fstream>
#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: kb_write_test_packages FOLDER\n";
        return 2;
    }
    for (const auto& package : kestrelbay::testpackages::thirdPartyPackages()) {
        std::ofstream out(std::string(argv[1]) + "/" + package.name + ".pkg", std::ios::binary);
        out.write(reinterpret_cast<const char*>(package.bytes.data()),
                  static_cast<std::streamsize>(package.bytes.size()));
        if (!out)
            return 1;
    }
    return 0;
}
