// The demo program under ZO-RU that the calls models' tests drive: every service of the program,
// the address book and the calls controller over the address book's model, with the model under
// test watched by a fatal QAbstractItemModelTester.
#pragma once

#include "AddressBookController.h"
#include "CallsController.h"
#include "CallsTestSupport.h"
#include "DemoLoginRig.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>

#include <memory>

struct DemoCallsProgram
{
    // Starts the program's services under ZO-RU.
    bool Start()
    {
        const auto file = OperatorFile::FromXml(rig.environment.MakeDirectory("operator"),
                                                CallsTestSupport::OperatorXml("ZO-RU"));
        return file && rig.Run("ZO-RU", *file);
    }

    // The address book and the calls controller, once the test's own contacts backends are in.
    void MakeControllers()
    {
        addressBook = std::make_unique<AddressBookController>(core());
        controller = std::make_unique<CallsController>(core(), addressBook->addressBookModel());
    }

    void Watch(QAbstractItemModel& model)
    {
        tester = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    }

    // Logs out when still logged in, then lets the tester and the controllers go.
    void Finish()
    {
        if (core().GetStatus().state == Communicator::COMMUNICATOR_STARTED)
        {
            EXPECT_TRUE(rig.LogOut());
        }
        tester.reset();
        controller.reset();
        addressBook.reset();
    }

    Communicator& core() { return *rig.communicator; }

    DemoLoginRig rig;
    std::unique_ptr<AddressBookController> addressBook;
    std::unique_ptr<CallsController> controller;
    std::unique_ptr<QAbstractItemModelTester> tester;
};
