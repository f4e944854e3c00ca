// velmora-compare A.json B.json [more...] [--chart FILE.svg]: each run after
// the first against the first, from their results files (--results). Exit
// code 0 after a comparison; 2 for bad arguments, or a file that cannot be
// read or holds another schema version, named in the message; 1 when the
// chart cannot be written.
#include "comparison.h"
#include "output.h"

#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    using namespace velmora::compare;
    std::vector<std::string> paths;
    std::string chartPath;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << "Usage: velmora-compare A.json B.json [more.json...] [--chart FILE.svg]\n"
                         "Compares each run's results file with the first's: what differs between their\n"
                         "contexts, each setting's frame rate over A's with its 95 % interval and verdict,\n"
                         "the texture-change costs; --chart writes the runs' curves as SVG.\n";
            return 0;
        }
        if (arg == "--chart") {
            if (i + 1 >= argc || !*argv[i + 1]) {
                std::cerr << "velmora-compare: --chart needs a file name\n";
                return 2;
            }
            chartPath = argv[++i];
            const std::string problem = velmora::outputPathProblem(chartPath);
            if (!problem.empty()) {
                std::cerr << "velmora-compare: --chart \"" << chartPath << "\": " << problem << "\n";
                return 2;
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            std::cerr << "velmora-compare: unknown option " << arg << " (see --help)\n";
            return 2;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() < 2) {
        std::cerr << "velmora-compare: needs two results files or more (see --help)\n";
        return 2;
    }
    std::vector<RunResults> runs;
    try {
        for (const std::string& path : paths) runs.push_back(readResults(path));
    } catch (const UnreadableResults& e) {
        std::cerr << "velmora-compare: " << e.what() << "\n";
        return 2;
    }
    for (size_t i = 1; i < runs.size(); ++i) {
        if (i > 1) std::cout << "\n";
        writeComparison(std::cout, runs[0], runs[i]);
    }
    std::cout.flush();
    if (!chartPath.empty()) {
        std::ostringstream svg;
        writeComparisonChart(svg, runs);
        std::string error;
        if (!velmora::writeOutputFile(chartPath, svg.str(), error)) {
            std::cerr << "velmora-compare: cannot write the chart \"" << chartPath << "\": " << error << "\n";
            return 1;
        }
    }
    return 0;
}
