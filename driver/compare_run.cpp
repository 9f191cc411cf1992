#include "driver/compare_run.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <string_view>

#include "library/listing.hpp"
#include "output/writer.hpp"
#include "views/catalog.hpp"
#include "views/compare.hpp"
#include "views/json.hpp"
#include "views/runner.hpp"

namespace modpeek {

bool compare_chosen() {
    return std::find(chosen_views.begin(), chosen_views.end(), &compare_view()) != chosen_views.end();
}

int run_compare(const std::vector<std::string>& files) {
    const bool others = std::any_of(chosen_views.begin(), chosen_views.end(),
                                    [](const view* v) { return v != &compare_view() && v != &json_view(); });
    if (others || files.size() != 2) {
        write_error(others ? "modpeek: --compare takes no other view but --json -- type MODPEEK --help for help.\n"
                           : "modpeek: --compare needs two files -- type MODPEEK --help for help.\n");
        return 255;
    }
    // --member NAME: the module NAME of each file that is a library and
    // names no module of its own.
    set_compare_member(member_given && !member_names.empty() ? member_names.front() : std::string());
    std::vector<std::string> paths;
    for (std::size_t k = 0; k < files.size(); ++k) {
        // LIB(MODULE), where no file of that whole name exists: the module
        // MODULE of the library LIB.
        const std::string& arg = files[k];
        const std::size_t open = arg.find('(');
        struct stat st {};
        if (open != std::string::npos && open > 0 && arg.size() > open + 2 && arg.back() == ')' &&
            stat(arg.c_str(), &st) != 0) {
            paths.push_back(arg.substr(0, open));
            set_compare_selection(k, arg.substr(open + 1, arg.size() - open - 2));
        } else {
            paths.push_back(arg);
            set_compare_selection(k, {});
        }
    }
    return compare_status(run_views(paths));
}

}  // namespace modpeek
