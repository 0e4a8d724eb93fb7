#include "ImportMethod.h"

#include <atomic>

namespace
{

std::atomic<unsigned int> lastInstanceId{0};

} // namespace

ImportMethod::ImportMethod() : m_instanceId(++lastInstanceId) {}

ImportMethod::~ImportMethod() = default;
