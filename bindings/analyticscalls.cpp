/*
 * Passes a script's business event on to the analytics service. The transaction number arrives as
 * a Lua double and becomes a 64-bit id on the way; the service's own result goes back to the
 * caller.
 */
#include "bindings/analyticscalls.h"

#include "analytics/analytics.h"
#include "bindings/entitycalls.h"

namespace Orvane
{
    namespace AnalyticsCalls
    {
        bool BusinessEvent(const std::string& item_type, const std::string& item_id, int amount,
                           const std::string& currency, double transaction_num, const std::string& cart_type,
                           const std::string& receipt_info)
        {
            // The same truncation as the Workshop ids that scripts pass.
            return Analytics::SendBusinessEvent(item_type, item_id, amount, currency,
                                                EntityCalls::WorkshopId(transaction_num), cart_type, receipt_info);
        }
    }
}
