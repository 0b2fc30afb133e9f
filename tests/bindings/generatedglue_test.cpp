#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace
{
    // One overload as its checks see it: the expected type of every argument
    // after self (or the class table), "?" marking the ones that may be absent.
    typedef std::vector<std::string> Signature;

    std::string Describe(const Signature& signature)
    {
        std::string text = "(";
        for (size_t i = 0; i < signature.size(); ++i) text += (i > 0 ? ", " : "") + signature[i];
        return text + ")";
    }

    // The text between the first "open" after from and the next "close", or
    // empty; from moves past it.
    std::string Between(const std::string& line, size_t& from, const std::string& open, const std::string& close)
    {
        size_t start = line.find(open, from);
        if (start == std::string::npos) return from = std::string::npos, std::string();
        start += open.size();
        size_t end = line.find(close, start);
        if (end == std::string::npos) return from = std::string::npos, std::string();
        from = end + close.size();
        return line.substr(start, end - start);
    }

    // The checks of one line of a generated wrapper's opening test, such as
    // "!tolua_isnumber(tolua_S,2,1,&tolua_err) ||" (kind, position, whether it
    // may be absent) or a usertype check that names its type in quotes.
    void ReadCheck(const std::string& line, Signature& signature)
    {
        for (size_t at = 0; at != std::string::npos;)
        {
            const std::string kind = Between(line, at, "tolua_is", "(tolua_S,");
            if (at == std::string::npos) return;
            const std::string arguments = Between(line, at, "", "&tolua_err)");
            if (at == std::string::npos) return;
            const std::string position = arguments.substr(0, arguments.find(','));
            if (position == "1" || kind == "noobj" || kind == "valuenil") continue;
            std::string type = kind == "cppstring" ? "string" : kind;
            std::string rest = arguments.substr(position.size() + 1);
            if (!rest.empty() && rest[0] == '"')
            {
                size_t quote = 0;
                type = Between(rest, quote, "\"", "\"");
                rest = rest.substr(quote + 1);
            }
            signature.push_back(type + (rest.rfind("1", 0) == 0 ? "?" : ""));
        }
    }

    // One registration of a generated wrapper, in registration order.
    struct Registration
    {
        std::string module;     // the class table it is registered in
        std::string name;       // the script name
        Signature signature;
        std::string selfname;   // the name its null-self error gives, if any
    };

    std::vector<Registration> ReadAllGlue()
    {
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(ORVANE_GLUE_DIR))
            if (entry.path().extension() == ".cpp") files.push_back(entry.path().string());
        std::sort(files.begin(), files.end());
        std::vector<Registration> registrations;
        for (const std::string& file : files)
        {
            std::ifstream in(file);
            std::map<std::string, Signature> signatures;
            std::map<std::string, std::string> selfnames;
            std::vector<std::string> modules;
            std::string current;
            bool checking = false, checked = false;
            for (std::string line; std::getline(in, line);)
            {
                if (line.rfind("static int tolua_", 0) == 0 && line.find("(lua_State* tolua_S)") != std::string::npos)
                {
                    current = line.substr(11, line.find('(') - 11);
                    signatures[current];
                    checked = false;
                    continue;
                }
                if (!current.empty() && !checked && line == " if (")
                {
                    checking = true;
                    continue;
                }
                if (checking && line == " )")
                {
                    checking = false;
                    checked = true;
                    continue;
                }
                if (checking)
                {
                    ReadCheck(line, signatures[current]);
                    continue;
                }
                size_t at = 0;
                const std::string selfname = Between(line, at, "invalid 'self' in function '", "'");
                if (!current.empty() && at != std::string::npos)
                {
                    selfnames[current] = selfname;
                    continue;
                }
                at = 0;
                const std::string module = Between(line, at, "tolua_beginmodule(tolua_S,\"", "\")");
                if (at != std::string::npos)
                {
                    modules.push_back(module);
                    continue;
                }
                if (line.find("tolua_endmodule(tolua_S)") != std::string::npos)
                {
                    if (!modules.empty()) modules.pop_back();
                    continue;
                }
                at = 0;
                const std::string name = Between(line, at, "tolua_function(tolua_S,\"", "\",");
                if (at == std::string::npos || modules.empty()) continue;
                const std::string wrapper = Between(line, at, "", ")");
                registrations.push_back({modules.back(), name, signatures[wrapper], selfnames[wrapper]});
            }
        }
        return registrations;
    }

    // Read once for all tests of this file.
    const std::vector<Registration>& ReadGlue()
    {
        static const std::vector<Registration> registrations = ReadAllGlue();
        return registrations;
    }

    // "Class Name: (first tried) > (next) > …" for every name that a class
    // registers more than once; the test-only class is left out.
    std::vector<std::string> GeneratedChains()
    {
        std::vector<std::pair<std::string, std::vector<Signature>>> names;
        for (const Registration& r : ReadGlue())
        {
            if (r.name == ".call" || r.module == "BindingProbe") continue;
            const std::string key = r.module + " " + r.name;
            auto found = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == key; });
            if (found == names.end()) found = names.insert(names.end(), {key, {}});
            found->second.push_back(r.signature);
        }
        std::vector<std::string> chains;
        for (const auto& [key, forms] : names)
        {
            if (forms.size() < 2) continue;
            std::string chain = key + ":";
            for (auto it = forms.rbegin(); it != forms.rend(); ++it)
                chain += (it == forms.rbegin() ? " " : " > ") + Describe(*it);
            chains.push_back(chain);
        }
        return chains;
    }

    std::vector<std::string> KeptChains()
    {
        std::vector<std::string> lines;
        std::ifstream in(ORVANE_OVERLOAD_ORDER);
        EXPECT_TRUE(in.good()) << "missing list " << ORVANE_OVERLOAD_ORDER;
        for (std::string line; std::getline(in, line);)
            if (!line.empty() && line[0] != '#') lines.push_back(line);
        return lines;
    }
}

// Every overloaded name tries its forms in the order the list gives, and
// each form checks the argument types the list gives.
TEST(GeneratedGlue, EveryOverloadedNameTriesItsFormsInTheListedOrder)
{
    std::vector<std::string> generated = GeneratedChains();
    std::vector<std::string> kept = KeptChains();
    ASSERT_FALSE(generated.empty());
    std::sort(generated.begin(), generated.end());
    std::sort(kept.begin(), kept.end());
    std::ostringstream wrong;
    std::vector<std::string> missing, extra;
    std::set_difference(kept.begin(), kept.end(), generated.begin(), generated.end(), std::back_inserter(missing));
    std::set_difference(generated.begin(), generated.end(), kept.begin(), kept.end(), std::back_inserter(extra));
    for (const std::string& line : missing) wrong << "  listed:    " << line << "\n";
    for (const std::string& line : extra) wrong << "  generated: " << line << "\n";
    EXPECT_TRUE(missing.empty() && extra.empty()) << wrong.str();
}

// A null self names the function as scripts call it; only the operators and
// the Steam user-id reader name their engine operation instead.
TEST(GeneratedGlue, SelfErrorsNameTheScriptFunction)
{
    const std::map<std::string, std::string> engine = {
        {".add", "operator+"}, {".sub", "operator-"}, {".mul", "operator*"}, {".div", "operator/"},
        {".eq", "operator=="}, {".geti", "operator[]"}, {".seti", "operator&[]"}, {"GetEntryUserID", "GetEntryUserID_"},
    };
    int methods = 0;
    for (const Registration& r : ReadGlue())
    {
        if (r.selfname.empty()) continue;
        ++methods;
        auto found = engine.find(r.name);
        EXPECT_EQ(r.selfname, found != engine.end() ? found->second : r.name) << r.module << " " << r.name;
    }
    EXPECT_GT(methods, 900);
}
