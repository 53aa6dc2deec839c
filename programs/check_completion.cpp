/*
 * Builds the text of a bash completion script as one string, drawing its words from the options
 * table, the sample formats and the limit field names. Small helpers turn those rows into two
 * shapes: lists separated by spaces for compgen -W, and patterns joined by '|' for a bash case.
 * Each option with a value falls into one value_kind, and each kind in use becomes one case arm of
 * the script. Nothing is kept between calls, and the names are spliced in unquoted, so they must
 * hold no character special to bash.
 */
#include "programs/check_completion.h"

#include "programs/check_arguments.h"
#include "check/analyses.h"
#include "check/measure/sample_format.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace qmt3642 {

namespace {

// What the value of an option completes to.
enum class value_kind { list, figures, files, none };

// Needs an option whose value_name is not null, as a string_view cannot be made from nullptr;
// value_pattern tests that before it calls here.
value_kind kind_of(const option_spec& option)
{
    if (option.id == option_id::format) {
        return value_kind::list;
    }
    if (option.id == option_id::require) {
        return value_kind::figures;  // the FIGURE of FIGURE>=VALUE
    }
    // Only the opening letters of the value name mark a file option, so rewording "FILE" in the
    // table would leave that option with no file names offered.
    if (std::string_view(option.value_name).starts_with("FILE")) {
        return value_kind::files;
    }
    return value_kind::none;  // a number
}

// The names of the options of `mode`, short ones too, separated by spaces.
std::string option_words(unsigned mode)
{
    std::string words;
    for (const option_spec& option : check_option_table()) {
        // One shared bit is enough, so an option of both modes is listed under each.
        if ((option.modes & mode) == 0) {
            continue;
        }
        for (const char* name : {option.name, option.short_name}) {
            if (name != nullptr) {
                words += words.empty() ? "" : " ";
                words += name;
            }
        }
    }
    return words;
}

std::string format_words()
{
    std::string words;
    for (const sample_format format : all_sample_formats) {
        words += words.empty() ? "" : " ";
        words += format_info(format).name;
    }
    return words;
}

// The fields a limit may name in `mode`, each once, separated by spaces.
std::string figure_words(unsigned mode)
{
    // Kept as a list searched before each insertion, so the fields stay in the order first met and
    // one found in both modes appears once.
    std::vector<std::string> names;
    for (const check_mode each : {mode_check, mode_measure}) {
        if ((each & mode) == 0) {
            continue;
        }
        for (const field_name& field : limit_field_names(each)) {
            if (std::find(names.begin(), names.end(), field.name) == names.end()) {
                names.push_back(field.name);
            }
        }
    }
    std::string words;
    for (const std::string& name : names) {
        words += (words.empty() ? "" : " ") + name;
    }
    return words;
}

// The case patterns of the options that take a value of `kind`.
std::string value_pattern(value_kind kind)
{
    std::string pattern;
    for (const option_spec& option : check_option_table()) {
        // The null test has to come first, since kind_of reads value_name.
        if (option.value_name != nullptr && kind_of(option) == kind) {
            pattern += pattern.empty() ? "" : "|";
            pattern += option.name;
        }
    }
    return pattern;
}

// The case arm of the options that take a value of `kind`, running `body`;
// nothing when no option takes one.
std::string value_arm(value_kind kind, const std::string& body)
{
    // The body must end in a newline, as the arm's "return 0" is appended straight after it. That
    // return keeps a value from falling through to the option and file name completion; for the
    // kind none it leaves COMPREPLY empty, so nothing is offered.
    const std::string pattern = value_pattern(kind);
    // An arm with an empty pattern would be a bare ")", a syntax error that would stop bash
    // loading the script.
    if (pattern.empty()) {
        return {};
    }
    std::string arm = "    ";
    arm += pattern;
    arm += ")\n";
    arm += body;
    arm += "        return 0\n        ;;\n";
    return arm;
}

// The case patterns of the options that apply only without --measure, which
// keep the completion to that mode.
std::string check_only_options()
{
    std::string pattern;
    for (const option_spec& option : check_option_table()) {
        // Equality, not a bit test: an option that also applies with --measure tells nothing about
        // the mode.
        if (option.modes == mode_check) {
            pattern += pattern.empty() ? "" : "|";
            pattern += option.name;
            // The word may reach the script unsplit when '=' is not in COMP_WORDBREAKS, so an
            // option "--name" with a value gives "--name|--name=*".
            if (option.value_name != nullptr) {
                pattern += '|';
                pattern += option.name;
                pattern += "=*";
            }
        }
    }
    return pattern;
}

}  // namespace

std::string check_bash_completion()
{
    // For "--format=c" split by bash into "--format", "=" and "c", the word before the cursor's is
    // "=", so the option is taken from two words back; unsplit, it is cut at the first '='. In the
    // scan of earlier words --measure wins wherever it stands, as a check-only option sets the
    // mode only while it is not measure. The value arms come before the test for a leading '-',
    // and an option without a value matches no arm, so the next word completes as an option or a
    // file.
    std::string script =
        "# bash completion for test_file_check, written by the build from the\n"
        "# program's table of options (test_file_check_completion).\n"
        "\n"
        "_test_file_check()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} option= mode=any word n\n"
        "    COMPREPLY=()\n"
        "    # The option whose value this is: \"--name VALUE\", or \"--name=VALUE\",\n"
        "    # which bash splits at the '=' as its COMP_WORDBREAKS holds it.\n"
        "    if [[ $cur == --*=* ]]; then\n"
        "        option=${cur%%=*}\n"
        "        cur=${cur#*=}\n"
        "    elif [[ $cur == = ]] && ((COMP_CWORD >= 1)); then\n"
        "        option=${COMP_WORDS[COMP_CWORD-1]}\n"
        "        cur=\n"
        "    elif [[ ${COMP_WORDS[COMP_CWORD-1]} == = ]] && ((COMP_CWORD >= 2)); then\n"
        "        option=${COMP_WORDS[COMP_CWORD-2]}\n"
        "    elif ((COMP_CWORD >= 1)); then\n"
        "        option=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    fi\n"
        "    # After --, every word is a file; --measure, or an option without it,\n"
        "    # keeps the options offered to that mode.\n"
        "    for ((n = 1; n < COMP_CWORD; n++)); do\n"
        "        word=${COMP_WORDS[n]}\n"
        "        case $word in\n"
        "        --)\n"
        "            compopt -o filenames 2>/dev/null\n"
        "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
        "            return 0\n"
        "            ;;\n"
        "        --measure) mode=measure ;;\n"
        "        " + check_only_options() + ") [[ $mode == measure ]] || mode=check ;;\n"
        "        esac\n"
        "    done\n"
        "    case $option in\n" +
        value_arm(value_kind::list,
                  "        mapfile -t COMPREPLY < <(compgen -W \"" + format_words() + "\" -- \"$cur\")\n") +
        value_arm(value_kind::figures,
                  "        # the field of the mode; >=VALUE, ==VALUE, ... follows it\n"
                  "        compopt -o nospace 2>/dev/null\n"
                  "        case $mode in\n"
                  "        check) word=\"" + figure_words(mode_check) + "\" ;;\n"
                  "        measure) word=\"" + figure_words(mode_measure) + "\" ;;\n"
                  "        *) word=\"" + figure_words(mode_any) + "\" ;;\n"
                  "        esac\n"
                  "        mapfile -t COMPREPLY < <(compgen -W \"$word\" -- \"$cur\")\n") +
        value_arm(value_kind::files,
                  "        compopt -o filenames 2>/dev/null\n"
                  "        mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n") +
        value_arm(value_kind::none, "        # a number\n") +
        "    esac\n"
        "    if [[ $cur == -* ]]; then\n"
        "        case $mode in\n"
        "        check) word=\"" + option_words(mode_check) + "\" ;;\n"
        "        measure) word=\"" + option_words(mode_measure) + "\" ;;\n"
        "        *) word=\"" + option_words(mode_any) + "\" ;;\n"
        "        esac\n"
        "        mapfile -t COMPREPLY < <(compgen -W \"$word\" -- \"$cur\")\n"
        "        return 0\n"
        "    fi\n"
        "    compopt -o filenames 2>/dev/null\n"
        "    mapfile -t COMPREPLY < <(compgen -f -- \"$cur\")\n"
        "}\n"
        "complete -F _test_file_check test_file_check\n";
    return script;
}

}  // namespace qmt3642
