# Run with -P on one generated glue file (GLUE=<path>): the generator turns a
# script number into the declared type with a plain cast, which is undefined
# for not-a-number and for values past a whole-number type's range. Every
# such conversion goes through Orvane::ScriptNumber instead
# (bindings/scriptnumber.h), whatever form the cast takes: "((int)  n)" for
# arguments and variables, "(int)n" for an array's index, and float and
# double too (a float may land in an int field). A number read in any other
# way stops the build, so a new form cannot slip past unchecked.
file(READ "${GLUE}" text)
string(REGEX REPLACE "\\(([A-Za-z_][A-Za-z0-9_: ]*)\\) *tolua_tonumber\\(([^()]*)\\)"
  "(Orvane::ScriptNumber<\\1>{} * tolua_tonumber(\\2))" text "${text}")
string(REGEX REPLACE "Orvane::ScriptNumber<[A-Za-z0-9_: ]+>{} \\* tolua_tonumber\\(" "" checked "${text}")
string(FIND "${checked}" "tolua_tonumber" unchecked)
if(NOT unchecked EQUAL -1)
  string(SUBSTRING "${checked}" ${unchecked} 80 where)
  message(FATAL_ERROR "${GLUE}: a script number is read without Orvane::ScriptNumber: ${where}")
endif()
file(WRITE "${GLUE}" "${text}")
