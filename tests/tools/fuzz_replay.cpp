// Runs a libFuzzer entry on saved inputs, without libFuzzer: each file named
// (or each file of each folder named) once, in the order given, in this one
// process, as a campaign without -fork runs them. A finding aborts, as it
// does under libFuzzer.
//
//   fuzz_replay FILE-OR-FOLDER...
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> inputs;
    for (int k = 1; k < argc; ++k) {
        const fs::path p(argv[k]);
        if (fs::is_directory(p)) {
            std::vector<fs::path> in_folder;
            for (const auto& e : fs::directory_iterator(p))
                if (e.is_regular_file() && e.path().extension() != ".md") in_folder.push_back(e.path());
            std::sort(in_folder.begin(), in_folder.end());
            inputs.insert(inputs.end(), in_folder.begin(), in_folder.end());
        } else {
            inputs.push_back(p);
        }
    }
    for (const fs::path& p : inputs) {
        std::ifstream in(p, std::ios::binary);
        const std::vector<std::uint8_t> data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        LLVMFuzzerTestOneInput(data.data(), data.size());
    }
    std::cout << "fuzz_replay: " << inputs.size() << " inputs run\n";
    return 0;
}
