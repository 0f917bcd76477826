// TLS material of an etcd broker connection, from its security properties:
// none ("NONE" or no properties), PEM documents given inline as Base64
// ("PROVIDED") or PKCS#12 files on the local disk ("LOCAL_STORAGE"). The
// server's certificate is always checked against the given authority and
// its name against the endpoint's host.
#pragma once

#include <optional>

#include "libs/brokers/etcd/client.h"
#include "libs/common/base/error.h"
#include "libs/store/model/brokers.h"

namespace zevu::etcd {

Result<std::optional<TlsMaterial>> GetTls(const std::optional<store::model::EtcdSecurityProperties>& props);

}  // namespace zevu::etcd
