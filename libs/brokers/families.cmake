# The one list of broker families, in registration order: a family is its
# folder libs/brokers/<family> and its entry here. libs/brokers/CMakeLists.txt
# adds the folders to the build from it, and apps/zevu/CMakeLists.txt links
# each family's registration into the wiring and makes its include and call.
set(ZEVU_BROKER_FAMILIES kafka rabbitmq artemis tarantool redis etcd nats)
