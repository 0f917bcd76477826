// The build finds and links the local V8: an isolate evaluates "1+1".
#include <libplatform/libplatform.h>
#include <v8.h>

#include <gtest/gtest.h>

#include <memory>

TEST(V8Smoke, EvaluatesOnePlusOne) {
  std::unique_ptr<v8::Platform> platform = v8::platform::NewDefaultPlatform();
  v8::V8::InitializePlatform(platform.get());
  ASSERT_TRUE(v8::V8::Initialize());

  // The isolate keeps only a raw pointer to this allocator, so the allocator must outlive
  // isolate->Dispose().
  std::unique_ptr<v8::ArrayBuffer::Allocator> allocator(v8::ArrayBuffer::Allocator::NewDefaultAllocator());
  v8::Isolate::CreateParams params;
  params.array_buffer_allocator = allocator.get();
  v8::Isolate* isolate = v8::Isolate::New(params);
  {
    // These scopes sit in their own block so that the isolate is exited and its handles are
    // released before it is disposed.
    v8::Isolate::Scope isolate_scope(isolate);
    v8::HandleScope handle_scope(isolate);
    v8::Local<v8::Context> context = v8::Context::New(isolate);
    v8::Context::Scope context_scope(context);
    v8::Local<v8::String> source = v8::String::NewFromUtf8Literal(isolate, "1+1");
    v8::Local<v8::Script> script = v8::Script::Compile(context, source).ToLocalChecked();
    v8::Local<v8::Value> result = script->Run(context).ToLocalChecked();
    ASSERT_TRUE(result->IsInt32());
    EXPECT_EQ(result->Int32Value(context).FromJust(), 2);
  }
  isolate->Dispose();
  // Teardown mirrors setup: isolate, V8, then platform. V8 cannot be initialized again in this
  // process after this call.
  v8::V8::Dispose();
  v8::V8::DisposePlatform();
}
