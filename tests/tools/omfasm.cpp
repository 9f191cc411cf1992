// omfasm: compiles a fixture (the text form of an object file, see fixture.hpp)
// to the object file's (or library's) bytes.   omfasm IN.omf OUT.OBJ
#include <fstream>
#include <iostream>
#include <sstream>

#include "fixture.hpp"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: omfasm IN.omf OUT.OBJ\n";
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::cerr << "omfasm: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!fixture::compile(text.str(), bytes, error)) {
        std::cerr << "omfasm: " << argv[1] << ": " << error << "\n";
        return 1;
    }
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return out ? 0 : 1;
}
