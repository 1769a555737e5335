#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "cli/commands.h"
#include "dump/structure_writer.h"
#include "platform/path.h"
#include "platform/pending_files.h"
#include "platform/text.h"
#include "tiffio/folder_path.h"

namespace {

struct DumpOptions
{
    std::string input;
    std::string output;
    bool output_given = false;
    bool quiet = false;
};

struct FileCloser
{
    void operator()(std::FILE* file) const { std::fclose(file); }
};

int fail_check(const char* message)
{
    std::cerr << message << '\n';
    return 2;
}

// True when both paths name one existing file: writing the text there would destroy the
// TIFF before it is read.
bool same_file(const std::string& first, const std::string& second)
{
    struct stat a
    {
    };
    struct stat b
    {
    };
    if (::stat(first.c_str(), &a) != 0 || ::stat(second.c_str(), &b) != 0)
        return first == second;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A file that is no TIFF, or whose directory chain breaks off, is a failure of the run:
// exit 1 with what happened (the text holds the directories read before a break).
int report_damage(DumpResult result)
{
    switch (result) {
    case DumpResult::Complete:
        return 0;
    case DumpResult::NotTiff:
        std::cerr << "不能按TIFF格式读取该文件。" << '\n';
        return 1;
    case DumpResult::ChainBroken:
        std::cerr << "文件损坏：目录链中断，只导出了中断之前的目录。" << '\n';
        return 1;
    }
    return 1;
}

int run_dump(const DumpOptions& options)
{
    const std::wstring input = platform::from_utf8(options.input);
    if (input.empty())
        return fail_check("请先选择需要处理的TIFF文件。");
    if (!platform::path_exists(input))
        return fail_check("原先选择的TIFF文件已经不存在，请重新选择。");
    const std::wstring output = options.output_given ? platform::from_utf8(options.output)
                                                     : platform::rename_extension(input, L".txt");
    if (output.empty())
        return fail_check("请先选择结果文件。");

    if (output == L"-") {
        const DumpResult result = dump_file(input, stdout);
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            return 1;
        return report_damage(result);
    }
    const std::string output_bytes = platform::to_utf8(output);
    if (same_file(options.input, output_bytes) || platform::is_directory(output) ||
        !create_folder_path(output))
        return fail_check("不能创建指定的结果文件，请重新选择。");
    // The text replaces an earlier file only when complete; a file that is no TIFF leaves
    // whatever was there as it was.
    platform::PendingFile pending;
    if (!platform::create_pending_file(output_bytes, pending))
        return fail_check("不能创建指定的结果文件，请重新选择。");
    platform::install_pending_cleanup();
    std::unique_ptr<std::FILE, FileCloser> text(std::fopen(pending.temporary_path.c_str(), "wb"));
    const bool opened = text != nullptr;
    bool written = false;
    DumpResult result = DumpResult::Complete;
    if (opened) {
        result = dump_file(input, text.get());
        written = !std::ferror(text.get());
        written = std::fclose(text.release()) == 0 && written;
    }
    const bool keep = written && result != DumpResult::NotTiff;
    written = keep && platform::commit_pending_file(pending);
    if (!written)
        platform::discard_pending_file(pending);
    platform::remove_pending_cleanup();
    if (opened && result == DumpResult::NotTiff)
        return report_damage(result);
    if (!written) {
        std::cerr << "不能创建指定的结果文件，请重新选择。" << '\n';
        return 1;
    }
    if (result != DumpResult::Complete)
        return report_damage(result);
    if (!options.quiet)
        std::cerr << "导出完成。" << '\n';
    return 0;
}

} // namespace

void add_dump_command(CLI::App& app, int& exit_code)
{
    auto options = std::make_shared<DumpOptions>();
    auto* command = app.add_subcommand(
        "dump", "Write a text description of every directory of a TIFF file (tags, value "
                "names, codec details), with CR LF line ends.");
    command->add_option("INPUT", options->input, "The TIFF file to describe.");
    command
        ->add_option("-o,--output", options->output,
                     "The text file to write (its folders are created), or - for standard "
                     "output. Default: INPUT with the extension .txt.")
        ->each([options](const std::string&) { options->output_given = true; });
    command->add_flag("-q,--quiet", options->quiet, "Do not report completion.");
    command->callback([options, &exit_code] { exit_code = run_dump(*options); });
}
