#include "dump/dump_request.h"

#include "platform/path.h"
#include "platform/shared_words.h"

std::wstring dump_default_output(const std::wstring& input)
{
    return platform::rename_extension(input, L".txt");
}

DumpRefusal dump_check(const DumpRequest& request)
{
    if (request.input.empty())
        return DumpRefusal::NoInput;
    if (!platform::path_exists(request.input))
        return DumpRefusal::InputGone;
    if (request.output.empty())
        return DumpRefusal::NoOutput;
    return DumpRefusal::None;
}

DumpOutcome dump_execute(const DumpRequest& request)
{
    return dump_to_text_file(request.input, request.output);
}

std::wstring dump_words(DumpRefusal refusal)
{
    switch (refusal) {
    case DumpRefusal::None:
        return {};
    case DumpRefusal::NoInput:
        return L"请先选择需要处理的TIFF文件。";
    case DumpRefusal::InputGone:
        return tiff_file_gone_words;
    case DumpRefusal::NoOutput:
        return L"请先选择结果文件。";
    }
    return {};
}

std::wstring dump_words(const DumpOutcome& outcome)
{
    return dump_outcome_message(outcome);
}

std::wstring dump_running_words()
{
    return L"正在导出...";
}
