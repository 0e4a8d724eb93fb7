#include "EventListener.h"

void EventListener::OnEvent(const CommunicatorEvent&) {}

EventListener::~EventListener() = default;
