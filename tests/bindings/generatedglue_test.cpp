#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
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

    // The checks of one generated wrapper, from its opening " if (" to " )".
    void ReadCheck(const std::string& line, Signature& signature)
    {
        static const std::regex check("tolua_is(\\w+)\\(tolua_S,(\\d+),([^&]*)&tolua_err\\)");
        static const std::regex usertype("\"([^\"]*)\",(\\d)");
        for (std::sregex_iterator it(line.begin(), line.end(), check), end; it != end; ++it)
        {
            const std::string kind = (*it)[1], rest = (*it)[3];
            if (std::stoi((*it)[2]) == 1 || kind == "noobj" || kind == "valuenil") continue;
            std::smatch named;
            std::string type = kind == "cppstring" ? "string" : kind;
            bool optional = rest.find('1') == 0;
            if (std::regex_search(rest, named, usertype))
            {
                type = named[1];
                optional = named[2] == "1";
            }
            signature.push_back(type + (optional ? "?" : ""));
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
        static const std::regex wrapper("^static int (tolua_\\w+)\\(lua_State\\* tolua_S\\)$");
        static const std::regex self("invalid 'self' in function '([^']*)'");
        static const std::regex begin("tolua_beginmodule\\(tolua_S,\"([^\"]*)\"\\)");
        static const std::regex function("tolua_function\\(tolua_S,\"([^\"]+)\",(\\w+)\\)");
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
                std::smatch m;
                if (std::regex_match(line, m, wrapper))
                {
                    current = m[1];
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
                if (!current.empty() && std::regex_search(line, m, self))
                {
                    selfnames[current] = m[1];
                    continue;
                }
                if (std::regex_search(line, m, begin))
                {
                    modules.push_back(m[1]);
                    continue;
                }
                if (line.find("tolua_endmodule(tolua_S)") != std::string::npos)
                {
                    if (!modules.empty()) modules.pop_back();
                    continue;
                }
                if (!std::regex_search(line, m, function) || modules.empty()) continue;
                registrations.push_back({modules.back(), m[1], signatures[m[2]], selfnames[m[2]]});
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
