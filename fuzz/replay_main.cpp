// Stands in for libFuzzer's driver where it is absent: replays every seed file of the
// given folders or files, then feeds a fixed number of deterministic mutations of them.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

Bytes read_file(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void collect_seeds(const std::filesystem::path& path, std::vector<Bytes>& seeds)
{
    // The error_code overloads make a missing or unreadable path be skipped instead of throwing; a
    // path that is neither a folder nor a regular file adds no seed.
    std::error_code error;
    if (std::filesystem::is_directory(path, error)) {
        // Folders are walked recursively, and only regular files become seeds.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error))
            if (entry.is_regular_file())
                seeds.push_back(read_file(entry.path()));
    } else if (std::filesystem::is_regular_file(path, error)) {
        seeds.push_back(read_file(path));
    }
}

void run(const Bytes& input)
{
    // A copy of exactly the input's size lets AddressSanitizer see any read past its end.
    auto* copy = static_cast<uint8_t*>(std::malloc(input.empty() ? 1 : input.size()));
    // An empty input still gets a one-byte block, so the target receives a non-null pointer with
    // size zero.
    if (!input.empty())
        std::copy(input.begin(), input.end(), copy);
    LLVMFuzzerTestOneInput(copy, input.size());
    std::free(copy);
}

Bytes mutate(Bytes input, std::mt19937& random)
{
    // Makes one to eight edits. An empty buffer always takes the insert branch, so the modulo by
    // input.size() in the other three branches never divides by zero. Truncation always shortens:
    // size 5 leaves 0 to 4 bytes.
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int i = 0; i < edits; ++i) {
        const uint32_t choice = random() % 4;
        if (input.empty() || choice == 0) {
            input.insert(input.begin() + (input.empty() ? 0 : random() % input.size()),
                         static_cast<uint8_t>(random()));
        } else if (choice == 1) {
            input[random() % input.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        } else if (choice == 2) {
            input[random() % input.size()] = static_cast<uint8_t>(random());
        } else {
            input.resize(random() % input.size());
        }
    }
    return input;
}

} // namespace

int main(int argc, char** argv)
{
    long mutations = 0;
    std::vector<Bytes> seeds;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // --mutations takes the next argument as its count. Every other argument is a seed path,
        // including a --mutations with nothing after it.
        if (argument == "--mutations" && i + 1 < argc)
            mutations = std::strtol(argv[++i], nullptr, 10);
        else
            collect_seeds(argument, seeds);
    }
    // With no seeds found, a single empty one is used, so the pick by random() % seeds.size()
    // below always has something to choose.
    if (seeds.empty())
        seeds.emplace_back();

    for (const Bytes& seed : seeds)
        run(seed);
    // A fixed seed makes the mutation sequence repeat from run to run for the same seeds in the
    // same order.
    std::mt19937 random(12345);
    for (long i = 0; i < mutations; ++i)
        run(mutate(seeds[random() % seeds.size()], random));
    std::printf("replayed %zu seeds and %ld mutations\n", seeds.size(), mutations);
    return 0;
}
