/*
 * Shares a pointer to the source that turns null when it dies.
 */
#include "physics/usermesh.h"

namespace Orvane
{
    UserMeshSource::UserMeshSource() : handle(std::make_shared<UserMeshSource*>(this)) {}

    UserMeshSource::~UserMeshSource() { *handle = nullptr; }
}
