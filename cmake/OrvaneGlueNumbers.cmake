# Run with -P on one generated glue file (GLUE=<path>): the generator turns a
# script number into a whole number with a plain cast, which is undefined for
# not-a-number and for values past the type's range. Each such conversion goes
# through Orvane::ScriptNumber instead (bindings/scriptnumber.h), which
# truncates as the cast does, holds a signed value to its type's range and
# wraps an unsigned one as scripts have always seen.
file(READ "${GLUE}" text)
string(REGEX REPLACE "\\(\\((int|long|long long|unsigned int|unsigned char)\\)  tolua_tonumber\\("
  "(Orvane::ScriptNumber<\\1>{} * tolua_tonumber(" text "${text}")
file(WRITE "${GLUE}" "${text}")
