// The RabbitMQ family's one registration: its adapter, statistic builder
// and handler over one service, made from what the wiring hands over.
#pragma once

#include "libs/common/base/error.h"
#include "libs/core/wiring.h"

namespace zevu::rabbitmq {

Status Register(core::Wiring& w);

}  // namespace zevu::rabbitmq
