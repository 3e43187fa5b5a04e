#pragma once
// A small VST3 host for the VST3 fuzz target and its seeds: it loads one module by its entry
// points, creates the component and its edit controller, connects them, and hands state streams
// to the component as a host restoring a project does, in sized memory streams (so a read past
// the stream's bytes is the sanitizer's to see). Only the SDK's interface headers: the module
// carries the only copy of the framework in the process.

#include "fuzz/FuzzBasics.h"
#include "support/Vst3SizedStream.h"

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <string>
#include <vector>

namespace vesk::fuzz
{

namespace sdk = Steinberg;
using testing::SizedStream;
using testing::sameIid;

/** The host context: a name, and no objects to lend (the framework's component and controller
    connect to each other directly, without messages). */
class HostApplication final : public sdk::Vst::IHostApplication
{
public:
    sdk::tresult PLUGIN_API queryInterface(const sdk::TUID iid, void** object) override
    {
        const bool known = sameIid(iid, sdk::FUnknown_iid) || sameIid(iid, sdk::Vst::IHostApplication_iid);
        *object = known ? this : nullptr;
        return known ? sdk::kResultOk : sdk::kNoInterface;
    }
    sdk::uint32 PLUGIN_API addRef() override { return 1; }
    sdk::uint32 PLUGIN_API release() override { return 1; }

    sdk::tresult PLUGIN_API getName(sdk::Vst::String128 name) override
    {
        const char text[] = "vesk fuzz host";
        for (size_t i = 0; i < sizeof(text); ++i)
            name[i] = static_cast<sdk::Vst::TChar>(text[i]);
        return sdk::kResultOk;
    }

    sdk::tresult PLUGIN_API createInstance(sdk::TUID, sdk::TUID, void** object) override
    {
        *object = nullptr;
        return sdk::kNotImplemented;
    }
};

/** The module, loaded through its entry points; its class identifiers. */
class Vst3Module
{
public:
    explicit Vst3Module(const char* path)
    {
        handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            fail(std::string("cannot load the module: ") + dlerror());
        const auto entry = reinterpret_cast<bool (*)(void*)>(dlsym(handle, "ModuleEntry"));
        const auto getFactory = reinterpret_cast<sdk::IPluginFactory* (*)()>(dlsym(handle, "GetPluginFactory"));
        check(entry != nullptr && getFactory != nullptr && entry(handle), "the module's entry points failed");
        factory = getFactory();
        check(factory != nullptr, "no factory");
        bool haveComponent = false, haveController = false;
        for (sdk::int32 i = 0; i < factory->countClasses(); ++i)
        {
            sdk::PClassInfo info {};
            check(factory->getClassInfo(i, &info) == sdk::kResultOk, "no class info");
            const std::string category = info.category;
            const bool isComponent = category == kVstAudioEffectClass;
            if (isComponent || category == kVstComponentControllerClass)
            {
                std::memcpy(isComponent ? componentClass : controllerClass, info.cid, sizeof(sdk::TUID));
                (isComponent ? haveComponent : haveController) = true;
            }
        }
        check(haveComponent && haveController, "the factory lacks the component or the controller");
    }

    ~Vst3Module()
    {
        factory->release();
        if (const auto exitModule = reinterpret_cast<bool (*)()>(dlsym(handle, "ModuleExit")))
            exitModule();
        dlclose(handle);
    }

    Vst3Module(const Vst3Module&) = delete;
    Vst3Module& operator=(const Vst3Module&) = delete;

    template <typename Interface>
    Interface* create(const sdk::TUID cid, const sdk::TUID iid)
    {
        void* object = nullptr;
        check(factory->createInstance(cid, iid, &object) == sdk::kResultOk && object != nullptr, "the factory created nothing");
        return static_cast<Interface*>(object);
    }

    sdk::TUID componentClass {};
    sdk::TUID controllerClass {};

private:
    void* handle = nullptr;
    sdk::IPluginFactory* factory = nullptr;
};

/** One instance: component and edit controller, initialised and connected as a host does. */
class Vst3Plugin
{
public:
    Vst3Plugin(Vst3Module& module, HostApplication& host)
    {
        component = module.create<sdk::Vst::IComponent>(module.componentClass, sdk::Vst::IComponent_iid);
        controller = module.create<sdk::Vst::IEditController>(module.controllerClass, sdk::Vst::IEditController_iid);
        check(component->initialize(&host) == sdk::kResultOk && controller->initialize(&host) == sdk::kResultOk,
              "initialisation failed");
        check(component->queryInterface(sdk::Vst::IConnectionPoint_iid, reinterpret_cast<void**>(&componentPoint)) == sdk::kResultOk
                  && controller->queryInterface(sdk::Vst::IConnectionPoint_iid, reinterpret_cast<void**>(&controllerPoint)) == sdk::kResultOk,
              "no connection points");
        componentPoint->connect(controllerPoint);
        controllerPoint->connect(componentPoint);
    }

    ~Vst3Plugin()
    {
        componentPoint->disconnect(controllerPoint);
        controllerPoint->disconnect(componentPoint);
        componentPoint->release();
        controllerPoint->release();
        controller->terminate();
        component->terminate();
        controller->release();
        component->release();
    }

    Vst3Plugin(const Vst3Plugin&) = delete;
    Vst3Plugin& operator=(const Vst3Plugin&) = delete;

    /** IComponent::setState, then the same stream to the controller, as a host restores both. */
    void setState(const std::string& bytes)
    {
        SizedStream stream(bytes);
        component->setState(&stream);
        stream.seek(0, sdk::IBStream::kIBSeekSet, nullptr);
        controller->setComponentState(&stream);
    }

    std::string getState()
    {
        SizedStream stream;
        check(component->getState(&stream) == sdk::kResultOk, "getState failed");
        return stream.content();
    }

    /** The normalised value of every parameter, as the controller reports it to the host. */
    std::vector<double> values()
    {
        std::vector<double> out;
        for (sdk::int32 i = 0; i < controller->getParameterCount(); ++i)
            out.push_back(controller->getParamNormalized(parameterId(i)));
        return out;
    }

    /** Moves a parameter as a host's control would (the controller passes it to the processor). */
    void setValue(sdk::int32 index, double normalised)
    {
        controller->setParamNormalized(parameterId(index), normalised);
    }

private:
    sdk::Vst::ParamID parameterId(sdk::int32 index)
    {
        sdk::Vst::ParameterInfo info {};
        check(controller->getParameterInfo(index, info) == sdk::kResultOk, "no parameter info");
        return info.id;
    }

    sdk::Vst::IComponent* component = nullptr;
    sdk::Vst::IEditController* controller = nullptr;
    sdk::Vst::IConnectionPoint* componentPoint = nullptr;
    sdk::Vst::IConnectionPoint* controllerPoint = nullptr;
};

} // namespace vesk::fuzz
