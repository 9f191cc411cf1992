// Reads names, one a line, on standard input, and writes for each its
// mangling's family, the name and its demangled form (empty when it is not
// read), separated by tabs: for the counts of the corpus's mangled names.
#include <iostream>
#include <string>

#include "views/demangle.hpp"

int main() {
    static constexpr const char* families[] = {"none", "microsoft", "d", "watcom", "borland", "ibm"};
    std::string name;
    while (std::getline(std::cin, name)) {
        const modpeek::mangling family = modpeek::mangling_of(name);
        std::cout << families[static_cast<int>(family)] << '\t' << name << '\t' << modpeek::demangle(name) << '\n';
    }
}
