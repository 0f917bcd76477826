// The metrics of Kafka nodes in the Prometheus text format: a reader of
// one sample line, and the collector that reads each node's "/metrics"
// page over HTTP(S) when the broker's metrics settings ask for it.
//
// The reader takes what the text format's sample lines hold in their
// plain form: a name of word characters, optional labels in braces, and
// one value token at the end ("NaN", "+Inf" and "-Inf" included). A line
// with a timestamp after its value, a name with ":", a comment and a blank
// line give nothing; label values are taken as written between their
// quotes, escapes not decoded.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

#include "libs/brokers/kafka/nodes/nodes.h"
#include "libs/common/log/log.h"

namespace zevu::kafka {

// The port scraped when the settings give none (or 0).
inline constexpr int64_t kDefaultMetricsPort = 11001;
// One scrape gives up after this long.
inline constexpr std::chrono::seconds kMetricsTimeout{5};
// A longer line ends the page's reading.
inline constexpr size_t kMaxMetricsLine = size_t{1} << 20;

std::optional<RawMetric> ParsePrometheusLine(std::string_view line);

// The collector that reads http(s)://<node host>:<port>/metrics of every
// node, one after the other, without credentials; https verifies the node
// against the system's roots and its host name, TLS 1.2 at least. Only
// the metrics type "PROMETHEUS" (any case, blanks around ignored) is read;
// "JMX", an empty type and no settings give nothing. Its failures go to
// the debug log only.
std::shared_ptr<const NodeMetricsCollector> NewPrometheusCollector(log::Logger logger);

}  // namespace zevu::kafka
