// Replays inputs through the fuzz target without libFuzzer, for the plain build's tests: every
// file named, and every file inside every folder named (in name order, dot files skipped), runs
// once through LLVMFuzzerTestOneInput; a violation aborts. Exit status 0 when all ran, 2 for bad
// use.
//
// With --determinism first, every input plays three times with its trace kept
// (lumora::fuzz::play_traced): once in order, then, after all of them, once more in reverse
// order in the world as the inputs before left it (rolled back to its mark) and once in a world
// built anew. An input whose three traces differ is reported with the first line that differs;
// exit status 1 when any did. With --trace first, every input plays once and its trace is
// printed.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "harness.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// The bytes of `path`; false when it cannot be read.
bool read_file(const std::filesystem::path& path, std::vector<std::uint8_t>& bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The first line where `a` and `b` differ (1-based), with both lines.
std::string first_difference(const std::string& a, const std::string& b) {
    std::size_t line = 1, start = 0;
    for (;;) {
        const std::size_t end_a = a.find('\n', start), end_b = b.find('\n', start);
        const std::string la = a.substr(start, end_a == std::string::npos ? std::string::npos : end_a - start);
        const std::string lb = b.substr(start, end_b == std::string::npos ? std::string::npos : end_b - start);
        if (la != lb || end_a != end_b) return "line " + std::to_string(line) + ":\n    " + la + "\n    " + lb;
        if (end_a == std::string::npos) return "(the same)";
        start = end_a + 1;
        ++line;
    }
}

// Plays every input three times (see the top of the file); answers the exit status.
int check_determinism(const std::vector<std::filesystem::path>& inputs, const std::vector<std::vector<std::uint8_t>>& bytes) {
    using lumora::fuzz::World;
    std::vector<std::string> first(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) first[i] = lumora::fuzz::play_traced(bytes[i].data(), bytes[i].size(), World::rolled_back);
    int differing = 0;
    for (std::size_t i = inputs.size(); i-- > 0;) {
        const std::string again = lumora::fuzz::play_traced(bytes[i].data(), bytes[i].size(), World::rolled_back);
        const std::string anew = lumora::fuzz::play_traced(bytes[i].data(), bytes[i].size(), World::built_anew);
        for (const auto& [what, other] : {std::pair<const char*, const std::string*>{"played again", &again}, {"in a world built anew", &anew}}) {
            if (*other == first[i]) continue;
            ++differing;
            std::printf("DIFFERS %s %s: %s\n", inputs[i].string().c_str(), what, first_difference(first[i], *other).c_str());
        }
    }
    std::printf("checked %zu input(s): %d difference(s)\n", inputs.size(), differing);
    return differing == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const bool determinism = argc > 1 && std::strcmp(argv[1], "--determinism") == 0;
    const bool trace = argc > 1 && std::strcmp(argv[1], "--trace") == 0;
    const int first_path = determinism || trace ? 2 : 1;
    if (argc <= first_path) {
        std::fprintf(stderr, "usage: lumora_fuzz_replay [--determinism | --trace] FILE_OR_FOLDER...\n");
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    for (int i = first_path; i < argc; ++i) {
        const std::filesystem::path path = argv[i];
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            std::vector<std::filesystem::path> files;
            for (const auto& entry : std::filesystem::directory_iterator(path))
                // A dot file (.gitkeep) keeps an empty folder in git and is no input.
                if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
            std::sort(files.begin(), files.end());
            inputs.insert(inputs.end(), files.begin(), files.end());
        } else if (std::filesystem::is_regular_file(path, error)) {
            inputs.push_back(path);
        } else {
            std::fprintf(stderr, "lumora_fuzz_replay: no file or folder %s\n", argv[i]);
            return 2;
        }
    }
    std::vector<std::vector<std::uint8_t>> bytes(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (!read_file(inputs[i], bytes[i])) {
            std::fprintf(stderr, "lumora_fuzz_replay: cannot read %s\n", inputs[i].string().c_str());
            return 2;
        }
    if (determinism) return check_determinism(inputs, bytes);
    if (trace) {
        for (std::size_t i = 0; i < inputs.size(); ++i)
            std::printf("trace of %s\n%s", inputs[i].string().c_str(),
                        lumora::fuzz::play_traced(bytes[i].data(), bytes[i].size(), lumora::fuzz::World::rolled_back).c_str());
        return 0;
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::printf("replaying %s (%zu bytes)\n", inputs[i].string().c_str(), bytes[i].size());
        std::fflush(stdout);
        LLVMFuzzerTestOneInput(bytes[i].data(), bytes[i].size());
    }
    std::printf("replayed %zu input(s)\n", inputs.size());
    return 0;
}
