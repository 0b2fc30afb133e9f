#pragma once

#include <string>

namespace Orvane
{
    // Script calls of Analytics that do a little more than pass their
    // arguments on.
    namespace AnalyticsCalls
    {
        // Analytics:SendBusinessEvent(..., transaction_num, ...): the number is
        // a Lua number, which a plain conversion to an unsigned 64-bit value
        // would not survive below zero or from 2^63 up.
        bool BusinessEvent(const std::string& item_type, const std::string& item_id, int amount,
                           const std::string& currency, double transaction_num, const std::string& cart_type = "",
                           const std::string& receipt_info = "");
    }
}
