/*
 * Exposes the four rows of a Mat4 or dMat4 to Lua as readable and writable variables. RowTraits
 * pairs each matrix type with its row type and that row's usertype name, so GetRow and SetRow can
 * be one template for both. OpenRows instantiates them for indices 0 to 3 and passes the pairs to
 * FieldAccess::Open.
 */
#include "bindings/matrixrows.h"

#include <string>

extern "C"
{
#include <lua.h>
}
#include "tolua++.h"

#include "bindings/fieldaccess.h"
#include "bindings/scriptlifetime.h"
#include "bindings/tableinstance.h"
#include "bindings/usertypecache.h"
#include "math/dmat4.h"
#include "math/mat4.h"

namespace Orvane
{
    namespace
    {
        const char* const rownames[4] = {"i", "j", "k", "t"};

        template <class Matrix>
        struct RowTraits;

        template <>
        struct RowTraits<Mat4>
        {
            using Row = Vec4;
            static constexpr const char* name = "Vec4";
        };

        template <>
        struct RowTraits<dMat4>
        {
            using Row = dVec4;
            static constexpr const char* name = "dVec4";
        };

        // Reads the matrix from stack slot 1. tolua_error raises a Lua error and does not return,
        // so callers use the result without a null test. The row number serves only the message,
        // where 2 reads as 'k'.
        template <class Matrix>
        Matrix* Self(lua_State* L, int row)
        {
            Matrix* self = static_cast<Matrix*>(TableInstance::ToUserType(L, 1, nullptr));
            if (self == nullptr)
            {
                std::string message = std::string("invalid 'self' in accessing variable '") + rownames[row] + "'";
                tolua_error(L, message.c_str(), nullptr);
            }
            return self;
        }

        // The row itself, not a copy: writes into it change the matrix.
        template <class Matrix, int Index>
        int GetRow(lua_State* L)
        {
            Matrix* self = Self<Matrix>(L, Index);
            ScriptLifetime::PushUserType(L, &self->m[Index], RowTraits<Matrix>::name);
            return 1;
        }

        template <class Matrix, int Index>
        int SetRow(lua_State* L)
        {
            using Row = typename RowTraits<Matrix>::Row;
            Matrix* self = Self<Matrix>(L, Index);
            tolua_Error error;
            // A nil and a value of another type both end in the error, so the dereference below is
            // not reached with either. The #v prefix makes tolua_error add the actual and the
            // expected type.
            if (ScriptLifetime::IsValueNil(L, 2, &error) ||
                !UserTypeCache::IsUserType(L, 2, RowTraits<Matrix>::name, 0, &error))
                tolua_error(L, "#vinvalid type in variable assignment.", &error);
            self->m[Index] = *static_cast<Row*>(TableInstance::ToUserType(L, 2, nullptr));
            return 0;
        }

        template <class Matrix>
        int OpenRows(lua_State* L, const char* name)
        {
            return FieldAccess::Open(L, name,
                {{"i", GetRow<Matrix, 0>, SetRow<Matrix, 0>}, {"j", GetRow<Matrix, 1>, SetRow<Matrix, 1>},
                    {"k", GetRow<Matrix, 2>, SetRow<Matrix, 2>}, {"t", GetRow<Matrix, 3>, SetRow<Matrix, 3>}});
        }
    }

    int OpenMat4Rows(lua_State* L) { return OpenRows<Mat4>(L, "Mat4"); }

    int OpenDMat4Rows(lua_State* L) { return OpenRows<dMat4>(L, "dMat4"); }
}
