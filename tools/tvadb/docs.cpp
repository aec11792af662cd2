// The shell completions (bash, zsh, fish) and the manual page, made from
// the option table by the program itself at build time.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "option_table.h"
#include "options.h"

#ifndef TVADB_VERSION
// Must be a string literal, as man_page joins it to the literals beside it.
#define TVADB_VERSION "0"
#endif

namespace tvadb_host {

// ---------------------------------------------------------------------------
// Shell completions
// ---------------------------------------------------------------------------

namespace {

std::string command_names()
{
    std::string out;
    for (const command_spec &c : all_commands())
        out += (out.empty() ? "" : " ") + std::string(c.name);
    return out;
}

// Options of `command` (null: of every command), space-separated, with
// their short names.
std::string option_words(const char *command)
{
    std::string out;
    for (const option_spec &o : all_options()) {
        // With a null command this picks the options that belong to no command, the general ones.
        // Options without help text are then left out of the lists.
        bool mine = command ? o.command && std::strcmp(o.command, command) == 0 : !o.command;
        if (!mine || !o.help)
            continue;
        out += (out.empty() ? "" : " ") + std::string(o.name);
        if (o.short_name)
            out += std::string(" ") + o.short_name;
    }
    return out;
}

// `s` inside single quotes for a POSIX shell or fish.
std::string single_quoted(const std::string &s, bool fish)
{
    std::string out = "'";
    for (char ch : s) {
        if (ch == '\'')
            out += fish ? "\\'" : "'\\''";
        else if (ch == '\\' && fish)
            out += "\\\\";
        else
            out += ch;
    }
    return out + "'";
}

// The first sentence of an option's help, for a completion menu.
std::string short_help(const char *help)
{
    std::string s = one_line(help);
    // Cuts at the first ';' or '(' and trims the spaces before it: "Wait for it (in seconds)"
    // becomes "Wait for it". A text with neither is kept whole.
    size_t cut = s.find_first_of(";(");
    if (cut != std::string::npos)
        s = s.substr(0, cut);
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The generated function works in three steps. It completes the value of an option if the previous
// word is one that takes a value; otherwise it scans the earlier words for the command; then it
// offers options, command names or the command's arguments.
std::string bash_completion()
{
    std::string out =
        "# bash completion for tvadb, made from its option table by\n"
        "# 'tvadb --print-completion bash'.\n"
        "_tvadb()\n"
        "{\n"
        "    local cur=${COMP_WORDS[COMP_CWORD]} prev=\n"
        "    [ \"$COMP_CWORD\" -gt 0 ] && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
        "    case $prev in\n";
    // Options completed in the same way are joined with '|' into one case pattern. Those with a
    // word list differ in their words, so each gets an arm of its own straight away.
    std::string files, dirs, words_none;
    for (const option_spec &o : all_options()) {
        if (!o.arg || !o.help)
            continue;
        if (o.kind == value_kind::file)
            files += (files.empty() ? "" : "|") + std::string(o.name);
        else if (o.kind == value_kind::dir)
            dirs += (dirs.empty() ? "" : "|") + std::string(o.name);
        else if (o.kind == value_kind::list)
            out += std::string("    ") + o.name + ")\n        COMPREPLY=($(compgen -W '" + o.words +
                   "' -- \"$cur\"))\n        return ;;\n";
        else
            words_none += (words_none.empty() ? "" : "|") + std::string(o.name);
    }
    // An arm is written only for a group with members, because a case pattern cannot be empty in
    // bash.
    if (!files.empty())
        out += "    " + files + ")\n        COMPREPLY=($(compgen -f -- \"$cur\"))\n        return ;;\n";
    if (!dirs.empty())
        out += "    " + dirs + ")\n        COMPREPLY=($(compgen -d -- \"$cur\"))\n        return ;;\n";
    // Free-form values return without candidates, so that such a value is not completed as a
    // command name.
    if (!words_none.empty())
        out += "    " + words_none + ")\n        return ;;\n";
    // Unlike the lists above, this takes in options without help text. The scan must step over
    // their values too, or in "--opt x list" it would take x for the command. The arm is written
    // unconditionally, so the table needs at least one option with a value.
    std::string valued;
    for (const option_spec &o : all_options())
        if (o.arg)
            valued += (valued.empty() ? "" : "|") + std::string(o.name);
    out += "    esac\n"
           "    local i w cmd=\n"
           "    for ((i = 1; i < COMP_CWORD; i++)); do\n"
           "        w=${COMP_WORDS[i]}\n"
           "        case $w in\n"
           "        " + valued + ") ((i++)) ;;\n"
           "        -*) ;;\n"
           "        *) cmd=$w; break ;;\n"
           "        esac\n"
           "    done\n"
           "    if [[ $cur == -* ]]; then\n"
           "        local opts='" + option_words(nullptr) + "'\n"
           "        case $cmd in\n";
    // A command's own options are added to the general ones once the scan has found that command.
    // Before that, only the general ones are offered. Commands without options of their own need
    // no arm.
    for (const command_spec &c : all_commands()) {
        std::string own = option_words(c.name);
        if (!own.empty())
            out += std::string("        ") + c.name + ") opts=\"$opts " + own + "\" ;;\n";
    }
    out += "        esac\n"
           "        COMPREPLY=($(compgen -W \"$opts\" -- \"$cur\"))\n"
           "    elif [ -z \"$cmd\" ]; then\n"
           "        COMPREPLY=($(compgen -W '" + command_names() + "' -- \"$cur\"))\n"
           "    else\n"
           "        case $cmd in\n"
           "        help) COMPREPLY=($(compgen -W '" + command_names() + "' -- \"$cur\")) ;;\n"
           "        list) COMPREPLY=($(compgen -W 'torrents' -- \"$cur\")) ;;\n"
           "        download) COMPREPLY=($(compgen -f -- \"$cur\")) ;;\n"
           "        esac\n"
           "    fi\n"
           "}\n"
           "complete -o default -F _tvadb tvadb\n";
    return out;
}

// `s` for a zsh _arguments description: no brackets or colons.
std::string zsh_text(const std::string &s)
{
    // In an _arguments entry the brackets enclose the description and colons separate the fields,
    // so either would break the entry if it came from the text. "[a:b]" becomes "(a b)".
    std::string out;
    for (char ch : s)
        out += ch == '[' ? '(' : ch == ']' ? ')' : ch == ':' ? ' ' : ch;
    return out;
}

// Writes an array of "name:summary" entries for _describe, then one _arguments entry for each
// option, and last the handling of the command and its arguments.
std::string zsh_completion()
{
    std::string out = "#compdef tvadb\n"
                      "# zsh completion for tvadb, made from its option table by\n"
                      "# 'tvadb --print-completion zsh'.\n"
                      "_tvadb() {\n"
                      "    local -a commands\n"
                      "    commands=(\n";
    // The colon after the name must be the only one acting as a separator, which is why the
    // summary goes through zsh_text.
    for (const command_spec &c : all_commands())
        out += "        " + single_quoted(std::string(c.name) + ":" + zsh_text(c.summary), false) +
               "\n";
    out += "    )\n"
           "    _arguments -s \\\n";
    std::vector<std::string> named;
    for (const option_spec &o : all_options()) {
        // An option that two commands have (--wait) is offered once.
        if (!o.help || std::find(named.begin(), named.end(), o.name) != named.end())
            continue;
        // The first table entry with a given name supplies the description and action; later ones
        // with that name are skipped.
        named.push_back(o.name);
        std::string desc = "[" + zsh_text(short_help(o.help)) + "]";
        // Stays empty for an option without a value. Otherwise it is ":message:action", where the
        // action names a completer or lists the words in parentheses. A single space as action
        // shows the message and offers nothing.
        std::string action;
        if (o.arg) {
            std::string what = zsh_text(o.arg);
            if (o.kind == value_kind::file)
                action = ":" + what + ":_files";
            else if (o.kind == value_kind::dir)
                action = ":" + what + ":_files -/";
            else if (o.kind == value_kind::list)
                action = ":" + what + ":(" + o.words + ")";
            else
                action = ":" + what + ": ";
        }
        // The '=' after a long name lets the value follow either as "--name=value" or as the next
        // word.
        std::string names = o.name;
        if (o.arg)
            names += "=";
        // The part in parentheses stops the two spellings from being offered together. The braces
        // stay outside the quotes so that zsh expands them: '(-q --quiet)'{-q,--quiet}'[...]'
        // turns into two entries with the same description.
        if (o.short_name) {
            out += std::string("        '(") + o.short_name + " " + o.name + ")'{" +
                   o.short_name + "," + o.name + "}" + single_quoted(desc + action, false) +
                   " \\\n";
            continue;
        }
        out += "        " + single_quoted(names + desc + action, false) + " \\\n";
    }
    // The first plain argument sets the state to "command", later ones to "argument". The double
    // colon in '*::' narrows $words to the plain arguments, so $words[1] is the command whatever
    // options come before it.
    out += "        '1: :->command' \\\n"
           "        '*:: :->argument'\n"
           "    case $state in\n"
           "    command) _describe 'command' commands ;;\n"
           "    argument)\n"
           "        case $words[1] in\n"
           "        list) _values 'folder' torrents ;;\n"
           "        help) _describe 'command' commands ;;\n"
           "        download) _files ;;\n"
           "        esac ;;\n"
           "    esac\n"
           "}\n"
           "_tvadb \"$@\"\n";
    return out;
}

// The opening "-f" turns file names off for the whole program. They come back through "-F" only
// where a file or folder is expected: for certain option values and after download.
std::string fish_completion()
{
    std::string out = "# fish completion for tvadb, made from its option table by\n"
                      "# 'tvadb --print-completion fish'.\n"
                      "complete -c tvadb -f\n";
    for (const command_spec &c : all_commands())
        out += std::string("complete -c tvadb -n __fish_use_subcommand -a ") + c.name + " -d " +
               single_quoted(c.summary, true) + "\n";
    for (const option_spec &o : all_options()) {
        if (!o.help)
            continue;
        std::string line = "complete -c tvadb";
        // Limits the option to the command it belongs to. An option that two commands have gets a
        // line for each, so there is no check for repeated names here as there is for zsh.
        if (o.command)
            line += std::string(" -n '__fish_seen_subcommand_from ") + o.command + "'";
        // fish wants names without dashes, so two characters are skipped here and one for the
        // short name. Names in the table must therefore start with "--" and "-".
        line += std::string(" -l ") + (o.name + 2);
        if (o.short_name)
            line += std::string(" -s ") + (o.short_name + 1);
        if (o.arg) {
            // "-r" demands a value and "-F" allows files in spite of the general "-f". "-x"
            // demands a value and keeps files out. Folders are completed like files.
            if (o.kind == value_kind::file || o.kind == value_kind::dir)
                line += " -r -F";
            else if (o.kind == value_kind::list)
                line += std::string(" -x -a ") + single_quoted(o.words, true);
            else
                line += " -x";
        }
        out += line + " -d " + single_quoted(short_help(o.help), true) + "\n";
    }
    out += "complete -c tvadb -n '__fish_seen_subcommand_from list' -a torrents\n"
           "complete -c tvadb -n '__fish_seen_subcommand_from download' -F\n"
           "complete -c tvadb -n '__fish_seen_subcommand_from help' -a " +
           single_quoted(command_names(), true) + "\n";
    return out;
}

// ---------------------------------------------------------------------------
// The manual page
// ---------------------------------------------------------------------------

// Text for roff: backslashes and hyphens escaped, no line starting with a
// control character.
std::string roff(const std::string &s)
{
    std::string out;
    // roff reads a '.' or a quote at the start of a line as a request, so the invisible \& goes
    // before it. ".a-b" becomes "\&.a\-b". Text placed in mid-line may get the \& too, which
    // prints nothing.
    bool line_start = true;
    for (char ch : s) {
        if (line_start && (ch == '.' || ch == '\''))
            out += "\\&";
        if (ch == '\\')
            out += "\\e";
        else if (ch == '-')
            out += "\\-";
        else
            out += ch;
        line_start = ch == '\n';
    }
    return out;
}

// A help text as one roff paragraph per blank-line block; indented lines
// (tables in the help) kept as they are.
std::string roff_text(const std::string &text)
{
    std::string out;
    size_t start = 0;
    // Tracks whether a .nf is open, so that a run of indented lines gets one .nf before it and one
    // .fi after it.
    bool in_nofill = false;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        // The last line may lack a newline; substr then takes the rest, and `start` moves to the
        // end so that the loop stops.
        std::string line = text.substr(start, nl == std::string::npos ? nl : nl - start);
        start = nl == std::string::npos ? text.size() : nl + 1;
        bool indented = line.compare(0, 2, "  ") == 0;
        if (indented && !in_nofill) {
            out += ".PP\n.nf\n";
            in_nofill = true;
        } else if (!indented && in_nofill) {
            out += ".fi\n";
            in_nofill = false;
        }
        // An empty line does not count as indented, so a table has been closed by now and the new
        // paragraph is filled again.
        if (line.empty()) {
            out += ".PP\n";
            continue;
        }
        out += roff(line) + "\n";
    }
    // Without this, a text ending in a table would leave filling off for the rest of the page.
    if (in_nofill)
        out += ".fi\n";
    return out;
}

// Chooses options by the same test as option_words, so the page and the completions show the same
// ones. After .TP the next line is the tag and the one after it the description, so names and
// argument must stay on one line.
std::string roff_options(const char *command)
{
    std::string out;
    for (const option_spec &o : all_options()) {
        bool mine = command ? o.command && std::strcmp(o.command, command) == 0 : !o.command;
        if (!mine || !o.help)
            continue;
        out += ".TP\n";
        if (o.short_name)
            out += "\\fB" + roff(o.short_name) + "\\fR, ";
        out += "\\fB" + roff(o.name) + "\\fR";
        if (o.arg)
            out += " \\fI" + roff(o.arg) + "\\fR";
        out += "\n" + roff(one_line(o.help)) + "\n";
    }
    return out;
}

}  // namespace

// The shell name must match exactly. For an unknown one `out` is left as it was.
bool completion_script(const std::string &shell, std::string &out)
{
    if (shell == "bash")
        out = bash_completion();
    else if (shell == "zsh")
        out = zsh_completion();
    else if (shell == "fish")
        out = fish_completion();
    else
        return false;
    return true;
}

// The fixed text is escaped by hand, while text from the tables goes through roff() or
// roff_text(). New fixed text has to write its own \-.
std::string man_page()
{
    std::string out = ".TH TVADB 1 \"\" \"tvadb " TVADB_VERSION "\" \"User Commands\"\n"
                      ".SH NAME\n"
                      "tvadb \\- drive the AllDebrid handler library as a media player host\n"
                      ".SH SYNOPSIS\n"
                      ".B tvadb\n"
                      "[\\fIOPTIONS\\fR] \\fICOMMAND\\fR [\\fIARGS\\fR]\n"
                      ".SH DESCRIPTION\n"
                      "tvadb loads the handler library, takes its handler record and runs its\n"
                      "operations the way a media player host does. Once an API key is\n"
                      "configured (\\fBtvadb login\\fR, \\fB\\-\\-settings\\fR or\n"
                      "\\fBTVADB_API_KEY\\fR) it talks to the service; without one, or with\n"
                      "\\fB\\-\\-demo\\fR, to a built\\-in demo account, and says so on\n"
                      "standard error. Results go to standard output; errors, notes and\n"
                      "prompts to standard error.\n"
                      ".SH COMMANDS\n";
    for (const command_spec &c : all_commands()) {
        // Runs of white space shrink to one space, since a newline in the usage would end the .SS
        // heading early: "a", a newline and three spaces, then "b" becomes "a b". The cast is
        // needed because isspace is undefined for negative char values.
        std::string usage;
        for (const char *p = c.usage; *p; ++p)
            if (!(std::isspace(static_cast<unsigned char>(*p)) && !usage.empty() &&
                  usage.back() == ' '))
                usage += std::isspace(static_cast<unsigned char>(*p)) ? ' ' : *p;
        out += ".SS \\fB" + roff(usage) + "\\fR\n" + roff_text(c.text);
        // Options of a command are listed under that command; those that belong to none follow
        // under OPTIONS.
        std::string own = roff_options(c.name);
        if (!own.empty())
            out += own;
    }
    out += ".SH OPTIONS\n" + roff_options(nullptr) + ".SH ENVIRONMENT\n";
    // The newline that ends each text is needed, as the next .TP counts as a request only at the
    // start of a line.
    for (const env_spec &e : all_environment())
        out += ".TP\n.B " + roff(e.name) + "\n" + roff(e.text) + "\n";
    out += ".SH FILES\n"
           ".TP\n"
           ".I ~/.config/tvadb/settings.json\n"
           "the settings file that \\fBtvadb login\\fR writes (under\n"
           "\\fB$XDG_CONFIG_HOME/tvadb/\\fR when that is set), readable by its owner alone\n"
           ".SH EXIT STATUS\n";
    for (const exit_spec &e : all_exits())
        out += ".TP\n.B " + std::to_string(e.status) + "\n" + roff(e.text) + "\n";
    return out;
}

}  // namespace tvadb_host
