/*
 * Reads an attached adapter's description and kind name from its model's entry in
 * adapter::kModels, where at() throws for an index outside the table.
 */
#include "app/AdapterAccess.h"

#include "link/AdapterSettings.h"

namespace halvenmark {

std::string AttachedAdapter::description() const {
    return std::string(adapter::kModels.at(model).description);
}

std::string AttachedAdapter::kindName() const {
    return std::string(adapter::kModels.at(model).shortName);
}

}  // namespace halvenmark
