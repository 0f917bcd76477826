# The one list of broker families, in registration order: a family is its
# folder libs/brokers/<family> and its entry here. libs/core/CMakeLists.txt
# makes core::BrokerType from it (the entry redis gives the enumerator kRedis
# and the type name "REDIS"), libs/brokers/CMakeLists.txt adds the folders to
# the build, and apps/zevu/CMakeLists.txt links each family's registration
# into the wiring and makes its include and call.
set(ZEVU_BROKER_FAMILIES kafka rabbitmq artemis tarantool redis etcd nats)
# The tests' families: each is its folder tests/families/<family> and its
# entry here, built for the tests only and never registered by the program.
set(ZEVU_TEST_BROKER_FAMILIES relay)
