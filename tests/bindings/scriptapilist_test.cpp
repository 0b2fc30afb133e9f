/*
 * Turns the recorded registrations into text lines and holds them against a kept list, which pins
 * bases, collectors, overload counts, setters and constant values. Registered builds the lines
 * from a recording, Kept parses the list file, and the first test compares the two in both
 * directions. The second test looks at the file alone and checks its totals, so that lines cannot
 * drop out of the list and the registration together without notice.
 */
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bindings/opener.h"
#include "registrationlog.h"

namespace
{
    using Orvane::RegistrationLog;

    struct ApiList
    {
        std::vector<std::string> lines;         // in order
        std::set<std::string> added;            // deliberate additions
    };

    void Open(lua_State* L) { tolua_Orvane_open(L); }

    // The registrations as lines of the kept list's form, classes and first
    // registrations in order, overloads counted.
    std::vector<std::string> Registered()
    {
        std::vector<RegistrationLog::Entry> entries = RegistrationLog::Record(Open);
        std::vector<std::string> order;
        // Keyed by the whole line start, such as "C function f", which is also the text stored in
        // members, so the output loop can look a member up here directly.
        std::map<std::string, int> overloads;
        std::map<std::string, std::vector<std::string>> members;
        std::vector<std::string> classes;
        for (const RegistrationLog::Entry& e : entries)
        {
            if (e.kind == "class")
            {
                classes.push_back(e.name + " class " + (e.base.empty() ? "-" : e.base) +
                                  (e.collector ? " collector" : " nocollector"));
                continue;
            }
            if (e.module.empty())
            {
                // Functions registered outside a class block are kept as bare names under the
                // empty key. Other kinds at the top level give no line.
                if (e.kind == "function") members[""].push_back(e.name);
                continue;
            }
            std::string key = e.module + " " + e.kind + " " + e.name;
            if (e.kind == "function")
            {
                // The count is raised on each call, but the line is stored only when the old count
                // was 0. Three registrations of f in C thus give one line, "C function f 3", at
                // the place of the first.
                if (overloads[key]++ == 0) members[e.module].push_back(key);
                continue;
            }
            if (e.kind == "variable" && !e.setter)
            {
                members[e.module].push_back(e.module + " constant " + e.name + " " + e.value);
                continue;
            }
            // Reached by variables with a setter and by arrays, for example "C variable x getset"
            // or "C array a get".
            members[e.module].push_back(key + (e.setter ? " getset" : " get"));
        }
        std::vector<std::string> lines;
        for (const std::string& line : classes)
        {
            lines.push_back(line);
            // The class name is the text before the first space. Members come out only under a
            // module that was also registered as a class.
            std::string name = line.substr(0, line.find(' '));
            for (const std::string& member : members[name])
                lines.push_back(overloads.count(member) ? member + " " + std::to_string(overloads[member]) : member);
        }
        for (const std::string& name : members[""]) lines.push_back(name);
        return lines;
    }

    ApiList Kept()
    {
        ApiList list;
        std::ifstream in(ORVANE_SCRIPT_API);
        // A fatal assertion cannot be used here, because it returns without a value and this
        // function returns a list.
        EXPECT_TRUE(in.good()) << "missing list " << ORVANE_SCRIPT_API;
        bool added = false;
        for (std::string line; std::getline(in, line);)
        {
            if (line.empty() || line[0] == '#') continue;
            if (line == "[added]")
            {
                added = true;
                continue;
            }
            if (!added)
            {
                list.lines.push_back(line);
                continue;
            }
            // Without a reason the position is npos and substr keeps the whole line, so the
            // addition still counts as known and only the missing reason is reported.
            std::string::size_type reason = line.find(" -- ");
            EXPECT_NE(reason, std::string::npos) << "an addition without its reason: " << line;
            list.added.insert(line.substr(0, reason));
        }
        return list;
    }

}

// Everything registered is what the list says, under the class the list gives
// it, with its base, collector, overload count, setter and constant value.
// (Which name a class registers first is not visible to scripts; the order of
// one name's overloads is, and the wrapper tests hold it.)
TEST(ScriptApiList, RegistrationsAgreeWithTheList)
{
    ApiList kept = Kept();
    std::vector<std::string> present = Registered();
    ASSERT_FALSE(present.empty());
    std::set<std::string> expected(kept.lines.begin(), kept.lines.end());
    std::set<std::string> registered(present.begin(), present.end());
    std::ostringstream missing;
    int count = 0;
    // Missing lines are gathered into one failure message. Additions are not looked for here: they
    // may be registered but need not be.
    for (const std::string& line : kept.lines)
    {
        if (registered.count(line) > 0) continue;
        ++count;
        missing << "  " << line << "\n";
    }
    EXPECT_EQ(count, 0) << count << " of " << kept.lines.size() << " lines of the list are not registered:\n"
                        << missing.str();
    for (const std::string& line : present)
        EXPECT_TRUE(expected.count(line) > 0 || kept.added.count(line) > 0) << "registered, but not so in the list: " << line;
}

// The list holds what the registration lists hold: 86 classes, 1,397 function
// registrations counting overloads, 292 constants and 95 variables with a
// setter (94 and the shadow-stage array).
TEST(ScriptApiList, TheListHoldsTheWholeRegistration)
{
    ApiList kept = Kept();
    int classes = 0, functions = 0, constants = 0, writable = 0;
    for (const std::string& line : kept.lines)
    {
        std::istringstream words(line);
        std::string owner, kind, name, count;
        words >> owner >> kind >> name >> count;
        // A line of one word is a top-level function and counts once. A member function adds its
        // overload count, the fourth word, so "C function f 3" adds 3. Arrays are counted with the
        // variables if their fourth word is "getset".
        if (kind.empty()) ++functions;
        else if (kind == "class") ++classes;
        else if (kind == "function") functions += std::stoi(count);
        else if (kind == "constant") ++constants;
        else if (count == "getset") ++writable;
    }
    EXPECT_EQ(classes, 86);
    EXPECT_EQ(functions, 1397);
    EXPECT_EQ(constants, 292);
    EXPECT_EQ(writable, 95);
}
