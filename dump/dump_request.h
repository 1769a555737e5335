#pragma once
// A structure text as the user asks for it: its checks in the order both front ends show
// them, the text file it proposes, and the words of its refusals and outcomes.
#include <string>

#include "dump/dump_outcome.h"

struct DumpRequest
{
    std::wstring input;
    std::wstring output;
    // The output is the one dump_default_output proposes, not one the user named: a file
    // there that is not a structure text is the user's and is not replaced.
    bool output_implied = false;
};

// Why a dump does not start, in the order of the checks.
enum class DumpRefusal {
    None,
    NoInput,
    PathTooLong,
    InputGone,
    NoOutput,
    OutputTaken,     // the implied output holds a file that is not a structure text
    OutputProtected, // the output is a file the user may not write
};

// The text file for `input` unless the user names another: its extension becomes ".txt".
std::wstring dump_default_output(const std::wstring& input);

DumpRefusal dump_check(const DumpRequest& request);
// Writes the text file of a request that passed its checks (dump_to_text_file).
DumpOutcome dump_execute(const DumpRequest& request);

// The words of a refusal (empty for None), and of an outcome (the completion included).
std::wstring dump_words(DumpRefusal refusal);
// The words of a refusal of `request`, naming the file an OutputTaken refusal keeps.
std::wstring dump_words(const DumpRequest& request, DumpRefusal refusal);
std::wstring dump_words(const DumpOutcome& outcome);
// What the progress line says while the text is written.
std::wstring dump_running_words();
