#include <gtest/gtest.h>
TEST(RabbitPeers, Placeholder) {}
