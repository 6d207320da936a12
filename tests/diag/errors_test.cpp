#include <zaqoem.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

namespace {

TEST(ErrorText, Lookup)
{
    struct Case {
        int code;
        const char *text;
    };
    const Case cases[] = {
        {-1, "KX_ACTIVE"},
        {0, "KX_OK"},
        {1, "KX_ERROR_PARAMETER. Parameter error."},
        {83, "KX_ERROR_IOCTL_FAILED. An ioctl operation failed."},
        {166, "KX_ERROR_INTERNALMAGIC. An internal library check failed."},
        {225, "KX_ERROR_JPEG2K_DECODE. Illegal internal chip state."},
        {249, "KX_ERROR_JPEG2K_DECODE. JPEG2000 rate control failed."},
        {250, "KX_ERROR_INPUT_VIDEO_INSTABLE. Input video signal is not stable."},
        {50, "Sorry, no error text available."}, // a gap in the table
        {129, "Sorry, no error text available."},
        {251, "Sorry, no error text available."},
        {-2, "Sorry, no error text available."},
        {100000, "Sorry, no error text available."},
    };
    for (const Case &c : cases) {
        EXPECT_STREQ(kx_geterrortext(c.code), c.text) << c.code;
        EXPECT_EQ(kx_errorstring(nullptr, c.code), kx_geterrortext(c.code));
        EXPECT_EQ(kx_vtrerror(reinterpret_cast<kx_handle>(8), c.code), kx_geterrortext(c.code));
    }
}

// The codes, their public constants and their texts, as the library's
// users know them (251 ends the table and is no code); a code between
// them has no text of its own.
struct Row {
    int code;
    int constant;
    const char *name;
    const char *sentence;
};
#define NAMED(code, name, sentence)                                                                \
    {                                                                                              \
        code, name, #name, sentence                                                                \
    }
// A second code under a name already given: the constant stays the first's.
#define NAMED_AGAIN(code, name, sentence)                                                          \
    {                                                                                              \
        code, code, #name, sentence                                                                \
    }
const Row kRows[] = {
    NAMED(-1, KX_ACTIVE, ""),
    NAMED(0, KX_OK, ""),
    NAMED(1, KX_ERROR_PARAMETER, "Parameter error."),
    NAMED(2, KX_ERROR_MALLOC, "Memory allocation failed."),
    NAMED(3, KX_ERROR_NOTIMPLEMENTED, "A not implemented function was called."),
    NAMED(4, KX_ERROR_BUFFERSIZE, "Buffer too small."),
    NAMED(5, KX_ERROR_NOTEXTSYNC, "Not in external sync."),
    NAMED(6, KX_ERROR_VIDEOMODE, "Wrong video mode specified."),
    NAMED(7, KX_ERROR_FILEOPEN, "Couldn't open file."),
    NAMED(8, KX_ERROR_FILECREATE, "Couldn't create file."),
    NAMED(9, KX_ERROR_DATALOST, "Data lost during transfer."),
    NAMED(10, KX_ERROR_KXNULL, "Invalid KX handle."),
    NAMED(11, KX_ERROR_KXMAGIC, "Invalid KX magic number."),
    NAMED(12, KX_ERROR_FILEREAD, "Couldn't read from file."),
    NAMED(13, KX_ERROR_FILEWRITE, "Couldn't write to file."),
    NAMED(14, KX_ERROR_FILECLOSE, "Couldn't close file."),
    NAMED(15, KX_ERROR_FILEDIRECT, "Couldn't set direct file access."),
    NAMED(16, KX_ERROR_FILESEEK, "Couldn't seek in file."),
    NAMED(17, KX_ERROR_FILETRUNCATE, "Couldn't truncate file."),
    NAMED(18, KX_ERROR_KXJ_FRAMENR, "Frame number not in file."),
    NAMED(19, KX_ERROR_KXJ_NULL, "Null kxj handle."),
    NAMED(20, KX_ERROR_SCSI, "SCSI transfer error."),
    NAMED(21, KX_ERROR_TIMECODE, "Timecode not valid, format is 01:00:00:00."),
    NAMED(22, KX_ERROR_MASTER, "Master control error."),
    NAMED(23, KX_ERROR_MEM_NULL, "Null mem handle."),
    NAMED(24, KX_ERROR_MEM_BUFFERSIZE, "Memory buffer too small."),
    NAMED(25, KX_ERROR_VIDEOPAGE, "Non-existing video page."),
    NAMED(26, KX_ERROR_TRANSFER, "Transfer failed."),
    NAMED(27, KX_ERROR_NOCARRIER, "No input signal detected."),
    NAMED(28, KX_ERROR_NOGENLOCK, "Genlock option not available."),
    NAMED(29, KX_ERROR_NODRAM, "DRAM option not available."),
    NAMED(30, KX_ERROR_FIRMWARE, "The firmware version is wrong."),
    NAMED(31, KX_ERROR_QUANTLOSS, "AC quant values lost during compression."),
    NAMED(32, KX_ERROR_RECORD, "Error during record operation."),
    NAMED(33, KX_ERROR_SLAVE, "Device is in remote control mode."),
    NAMED(34, KX_ERROR_DISKFORMAT, "Unappropriate disk format for requested video mode."),
    NAMED(35, KX_ERROR_PROGRAM, "Illegal internal state."),
    NAMED(36, KX_ERROR_TIMELINE, "Illegal segment specified."),
    NAMED(37, KX_ERROR_SCSIDEVICE, "SCSI device not found."),
    NAMED(38, KX_ERROR_SCSIWRITE, "SCSI write failed."),
    NAMED(39, KX_ERROR_SCSIREAD, "SCSI read failed."),
    NAMED(40, KX_ERROR_DTM_TIMEOUT, "Connection timeout."),
    NAMED(41, KX_ERROR_NOTSUPPORTED, "Not supported feature."),
    NAMED(42, KX_ERROR_CLIP_NOTFOUND, "Clip not found."),
    NAMED(43, KX_ERROR_CLIP_NAMEEXISTS, "Clip name already exists."),
    NAMED(44, KX_ERROR_CLIP_NOENTRY, "Clip directory full."),
    NAMED(45, KX_ERROR_CLIP_OVERLAP, "Clip would overlap with directory."),
    NAMED(46, KX_ERROR_CLIPDIR_NOTFOUND, "Directory not found."),
    NAMED(47, KX_ERROR_CLIPDIR_NAMEEXISTS, "Directory name already exists."),
    NAMED(48, KX_ERROR_CLIPDIR_NOENTRY, "Directory field full."),
    NAMED(49, KX_ERROR_CLIPDIR_OVERLAP, "Directory would overlap with other clip or directory."),
    NAMED(51, KX_ERROR_FRAME_NOACCESS, "Frame not accessible."),
    NAMED(52, KX_ERROR_PATTITION_NOENTRY, "No free entry in partition table."),
    NAMED(53, KX_ERROR_PARTITION_NOSPACE, "Requested space exceeds available space."),
    NAMED(54, KX_ERROR_PARTITION_NOTLAST, "Only the last partition can be deleted."),
    NAMED(55, KX_ERROR_PARTITION_NOTFOUND, "Invalid partition name."),
    NAMED(56, KX_ERROR_PARTITION_INVALID, "Invalid active partition."),
    NAMED(57, KX_ERROR_AUDIO_SEGMENT, "Illegal audio segment specified."),
    NAMED(58, KX_ERROR_POLL_TASK_ACTIVE, "Poll task active."),
    NAMED(59, KX_ERROR_HARDWARELOAD, "Hardware failed to load."),
    NAMED(60, KX_ERROR_CLIPDIR_NOTEMPTY, "Directory not empty."),
    NAMED(61, KX_ERROR_DISABLED, "A disabled function has been called."),
    NAMED(62, KX_ERROR_WRONG_HARDWARE, "Wrong hardware for operation."),
    NAMED(63, KX_ERROR_SYNCMODE, "Invalid sync mode selected."),
    NAMED(64, KX_ERROR_IOMODE, "Invalid I/O mode selected."),
    NAMED(65, KX_ERROR_VIDEO_RASTER_TABLE, "Video raster table not initialized."),
    NAMED(66, KX_ERROR_VIDEO_RASTER_FILE, "Loading/checking raster definition file failed."),
    NAMED(67, KX_ERROR_SYNC_CALCULATION, "Calculation of sync output signal failed."),
    NAMED(68, KX_ERROR_SYNC_OUTPUT, "Specified sync output signal not supported."),
    NAMED(69, KX_ERROR_FLASH_ERASETIMEOUT, "A timeout during the erase of the flash appeared."),
    NAMED(70, KX_ERROR_FLASH_VERIFY, "Verify of the flash after programming failed."),
    NAMED(71, KX_ERROR_EPLD_MAGIC, "An EPLD with the wrong magic number detected."),
    NAMED(72, KX_ERROR_EPLD_PRODUCT, "An EPLD from the wrong device detected."),
    NAMED(73, KX_ERROR_EPLD_CHIP, "An EPLD with the wrong chip ID detected."),
    NAMED(74, KX_ERROR_EPLD_VERSION, "An EPLD with the wrong version detected."),
    NAMED(75, KX_ERROR_NOTREADY, "Operation is not ready."),
    NAMED(76, KX_ERROR_NOTDEBUGDRIVER, "This is only supported by the debug driver."),
    NAMED(77, KX_ERROR_DRIVER_CONNECTIRQ, "Driver could not connect to an IRQ."),
    NAMED(78, KX_ERROR_DRIVER_MAPIOSPACE,
          "Driver could not map on-board memory into kernel memory."),
    NAMED(79, KX_ERROR_DRIVER_RESOURCES, "Driver did not get resources from the kernel."),
    NAMED(80, KX_ERROR_DRIVER_MALLOC, "Driver could not malloc critical memory."),
    NAMED(81, KX_ERROR_VSYNCPASSED, "An operation was issued for a vsync that has already passed."),
    NAMED(82, KX_ERROR_VSYNCFUTURE, "An operation was issued too long before it should start."),
    NAMED(83, KX_ERROR_IOCTL_FAILED, "An ioctl operation failed."),
    NAMED(84, KX_ERROR_FIFO_TIMEOUT, "The FIFO timed out."),
    NAMED(85, KX_ERROR_FIFO_PUTBUFFER, "The FIFO getbuffer/putbuffer was called incorrectly."),
    NAMED(86, KX_ERROR_SAMPLINGFREQ, "Illegal sampling frequeny specified."),
    NAMED(87, KX_ERROR_MMAPFAILED, "Memory mapping function failed."),
    NAMED(88, KX_ERROR_TIMEOUT, "Operation timed out."),
    NAMED(89, KX_ERROR_CANCELED, "Operation was cancelled."),
    NAMED(90, KX_ERROR_UNKNOWNFLASH, "This flash chip is not supported by the software."),
    NAMED(91, KX_ERROR_WRONG_COLORMODE,
          "This color mode or operation for this color mode is not supported."),
    NAMED(92, KX_ERROR_DRIVER_HWPATH, "Path to driver hardware files is missing."),
    NAMED(93, KX_ERROR_DISPLAYONLY, "This video raster can only be used for display."),
    NAMED(94, KX_ERROR_VTR_OFFLINE, "There is no VTR connected."),
    NAMED(95, KX_ERROR_VTR_LOCAL, "The VTR is in local mode. Please check front panel switch."),
    NAMED(96, KX_ERROR_VTR_SERIAL, "Error from serial driver."),
    NAMED(97, KX_ERROR_VTR_NAK, "Received NAK (not acknowledged) from VTR."),
    NAMED(98, KX_ERROR_VTR_GOTOERROR, "Goto operation on VTR did not complete."),
    NAMED(99, KX_ERROR_VTR_NOSTATUS, "Status reply from VTR is missing."),
    NAMED(100, KX_ERROR_VTR_NOACK, "Acknowledge from VTR is missing."),
    NAMED(101, KX_ERROR_VTR_NOTIMECODE, "Timecode reply is wrong."),
    NAMED(102, KX_ERROR_VTR_NOTCHANGE, "Timecode did not change during edit."),
    NAMED(103, KX_ERROR_VTR_TCORDER, "Timecode order during VTR edit is wrong."),
    NAMED(104, KX_ERROR_VTR_TICKORDER, "Tick order during VTR edit is wrong."),
    NAMED(105, KX_ERROR_VTR_EDIT, "Master control during edit failed."),
    NAMED(106, KX_ERROR_BUFFER_NOTALIGNED, "The buffer does not have the needed alignment."),
    NAMED(107, KX_ERROR_BUFFER_NULL, "A buffer does not point to anything."),
    NAMED(108, KX_ERROR_BUFFER_TOLARGE, "A buffer is too large."),
    NAMED(109, KX_ERROR_NOTFRAMESTORAGE, "This can only be done in frame storage mode."),
    NAMED(110, KX_ERROR_NOTRUNNING, "A polled operation is no longer active."),
    NAMED(111, KX_ERROR_NOHSWTRANSFER, "Host-software transfer has been disabled."),
    NAMED(112, KX_ERROR_INPUT_VIDEO_NOSIGNAL, "Cannot detect an input video signal."),
    NAMED(113, KX_ERROR_INPUT_VIDEO_RASTER,
          "The input video signal does not match the video raster."),
    NAMED(114, KX_ERROR_INPUT_KEY_NOSIGNAL, "There is no key input detected."),
    NAMED(115, KX_ERROR_INPUT_KEY_RASTER, "The key signal input does not match the video raster."),
    NAMED(116, KX_ERROR_INPUT_AUDIO_NOAESEBU, "There is no AES/EBU audio input detected."),
    NAMED(117, KX_ERROR_TRANSFER_NOAUDIO, "There is no audio configured on the device."),
    NAMED(118, KX_ERROR_FLASH_ERASEVERIFY, "Verification of the flash erase failed."),
    NAMED(119, KX_ERROR_INPUT_AUDIO_FREQUENCY, "The audio input has the wrong frequency."),
    NAMED(120, KX_ERROR_INPUT_AUDIO_NOAIV, "There is no AIV audio signal in video input detected."),
    NAMED(121, KX_ERROR_CHECKWORD, "Checkword is wrong."),
    NAMED(122, KX_ERROR_CLIPDIR_NOTSELECT, "A directory cannot be selected in this file system."),
    NAMED(123, KX_ERROR_EPLD_NOTFOUND,
          "Could not find the PLD files needed to program the hardware."),
    NAMED(124, KX_ERROR_PARAMETER_NEGATIVE, "A negative parameter is not valid."),
    NAMED(125, KX_ERROR_PARAMETER_TOLARGE, "A parameter is too large."),
    NAMED(126, KX_ERROR_ALREADY_RUNNING,
          "You tried to start an operation that was already started."),
    NAMED(127, KX_ERROR_WRONG_OS,
          "This function is not supported on the current operating system."),
    NAMED(128, KX_ERROR_TOMANYAUDIOCHANNELS, "You tried to set too many audio channels."),
    NAMED(137, KX_ERROR_CLIP_BLOCKED, "The selected clip is blocked by another process."),
    NAMED(138, KX_ERROR_CLIP_INVALID, "The clip is not valid."),
    NAMED(139, KX_ERROR_FILEFORMAT, "The file format is not valid."),
    NAMED(140, KX_ERROR_VTR_UNDEFINEDCOMMAND, "VTR returned an undefined command."),
    NAMED(142, KX_ERROR_NOTASYNCCALL, "This function cannot be called in an asynchronous mode."),
    NAMED(143, KX_ERROR_ASYNCNOTFOUND, "This asynchronous call is no longer available."),
    NAMED(146, KX_ERROR_OBSOLETE, "A function was called that is obsolete."),
    NAMED(147, KX_ERROR_DRIVER_MISMATCH, "Driver and library version mismatch."),
    NAMED(148, KX_ERROR_TOLERANCE, "Tolerance value exceeded."),
    NAMED(149, KX_ERROR_NOTAVAILABLE, "Value is not in input stream."),
    NAMED(150, KX_ERROR_DATARATE, "Data rate for this raster is too high."),
    NAMED(151, KX_ERROR_WRONGMODE, "Currently this command is not possible."),
    NAMED(152, KX_ERROR_FIFOOPENED, "This command cannot be done while the FIFO is opened."),
    NAMED(153, KX_ERROR_NOINPUTANDOUTPUT, "In this mode you cannot do both input and output."),
    NAMED(154, KX_ERROR_FIFOCLOSED, "This command cannot be done while the FIFO is closed."),
    NAMED(155, KX_ERROR_ALREADY_OPENED, "The resource is already opened."),
    NAMED(156, KX_ERROR_ALREADY_CLOSED, "The resource is already closed."),
    NAMED(157, KX_ERROR_ANCONSWITCHINGLINE, "You cannot put ANC data on the switching line."),
    NAMED(158, KX_ERROR_WRONG_BITDEPTH,
          "Not supported bit depth or operation for this bit depth was selected."),
    NAMED(159, KX_ERROR_NOTFORDDR, "The function is not supported by the DDR."),
    NAMED(160, KX_ERROR_KXOPENSTRING, "There is a syntax error in the kx_open() string."),
    NAMED(161, KX_ERROR_DEVICEINUSE, "The device is in use."),
    NAMED(162, KX_ERROR_DEVICENOTFOUND, "The device could not be found."),
    NAMED(163, KX_ERROR_FLASH_WRITE, "Flash write failed."),
    NAMED(164, KX_ERROR_CLIP_NOTCREATED,
          "The clip cannot be created (possibly because of an unsupported format)."),
    NAMED(165, KX_ERROR_CLIP_TOOBIG, "There is not enough free space to create that clip."),
    NAMED(166, KX_ERROR_INTERNALMAGIC, "An internal library check failed."),
    NAMED(167, KX_ERROR_OPENTYPE, "You have not opened this resource."),
    NAMED(168, KX_ERROR_DRIVER_MEMORY, "All memory modules could not be found."),
    NAMED(169, KX_ERROR_DRIVER_MEMORYMATCH, "Mounted memory modules does not match."),
    NAMED(170, KX_ERROR_CLIP_PROTECTED, "This clip is protected and cannot be deleted."),
    NAMED(171, KX_ERROR_SYNCDELAY, "Invalid sync H-/V-delay."),
    NAMED(172, KX_ERROR_DRIVER_BADPCIMAPPING, "The PCI mapping has an overlap."),
    NAMED(177, KX_ERROR_FILEEXISTS, "File already exists."),
    NAMED(178, KX_ERROR_DIRCREATE, "Couldn't create directory."),
    NAMED(179, KX_ERROR_USERNOTALLOWED, "No privileges to interact with QServer."),
    NAMED(183, KX_ERROR_MALLOC_FRAGMENTED, "Memory allocation failed due to memory fragmentation."),
    NAMED(184, KX_ERROR_HIGH_MEMORY, "Operation cannot be performed on high memory."),
    NAMED(186, KX_ERROR_INPUT_VIDEO_DETECTING, "Video input detection not yet ready."),
    NAMED(189, KX_ERROR_WRONG_PCISPEED, "Card is running at a not supported PCI speed."),
    NAMED(190, KX_ERROR_FIFO_STOPPED, "This command cannot be done while the FIFO is stopped."),
    NAMED(194, KX_ERROR_INF_MISMATCH, "The INF file does not match the driver binary."),
    NAMED(195, KX_ERROR_SYNC_MISSING, "The sync signal is either bad or missing."),
    NAMED(196, KX_ERROR_JACK_INVALID, "Invalid jack name/ID for this operation."),
    NAMED(197, KX_ERROR_JACK_ASSIGNMENT, "This channel is already assigned to another jack."),
    NAMED(198, KX_ERROR_JACK_NOTASSIGNED, "No channels are assigned to this jack."),
    NAMED(199, KX_ERROR_JPEG2K_CODESTREAM, "Error in the JPEG2000 codestream."),
    NAMED(200, KX_ERROR_NODATA, "No data provided."),
    NAMED(201, KX_ERROR_JACK_NOBYPASS, "The jack does not have a bypass jack assigned."),
    NAMED(202, KX_ERROR_VERSION, "Version mismatch detected."),
    NAMED(203, KX_ERROR_VOLTAGE_TOOLOW, "Voltage measured is too low."),
    NAMED(204, KX_ERROR_VOLTAGE_TOOHIGH, "Voltage measured is too high."),
    NAMED(205, KX_ERROR_FANSPEED, "A fan is not turning fast enough."),
    NAMED(206, KX_ERROR_TEMPERATURE, "Temperature measured is too high."),
    NAMED(208, KX_ERROR_IOCHANNEL_INVALID, "You tried to use an invalid I/O channel."),
    NAMED(209, KX_ERROR_DRIVER_MAPPEDSIZE, "Mapped size is too small."),
    NAMED(212, KX_ERROR_MULTICHANNEL_RASTER,
          "The current multichannel raster configuration is not supported by this board."),
    NAMED(215, KX_ERROR_DRIVER_HWCHECK, "Driver hardware check failed."),
    NAMED(216, KX_ERROR_DRIVER_MEMORYINIT, "On card memory init failed."),
    NAMED(219, KX_ERROR_SLEEPING, "Driver is still in sleep mode. Please reopen video board."),
    NAMED(222, KX_ERROR_MISSING_SLAVE_TASK,
          "No slave task has been assigned for current iochannel."),
    NAMED(223, KX_ERROR_RESOURCENOTAVAILABLE,
          "The needed resource for this mode is currently not available."),
    NAMED(
        224, KX_ERROR_WRONGMODE_QUADMODE_DUALLINK_1GB5,
        "Quadmode raster in combination with duallink iomode and iospeed 1.5GB not possible on this hardware configuration."),
    NAMED(225, KX_ERROR_JPEG2K_DECODE, "Illegal internal chip state."),
    NAMED(226, KX_ERROR_WRONG_TIME, "Illegal time detected."),
    NAMED(227, KX_ERROR_DIRECT_NULL, "Direct API handle is NULL."),
    NAMED(228, KX_ERROR_DIRECT_INVALID, "Direct API handle invalid."),
    NAMED(229, KX_ERROR_DIRECT_BUFFER_INDEX, "Wrong buffer index specified in Direct API."),
    NAMED(230, KX_ERROR_DIRECT_BUFFER_ALREADY_BOUND, "Direct API buffer was already bound."),
    NAMED(231, KX_ERROR_DIRECT_BUFFER_NOT_BOUND, "Direct API buffer was not correctly bound."),
    NAMED(232, KX_ERROR_DIRECT_BUFFER_SYNC, "Synchronization dependencies not met in Direct API."),
    NAMED(233, KX_ERROR_DIRECT_TIMECODE_ALREADY_BOUND, "Direct API timecode was already bound."),
    NAMED(234, KX_ERROR_DIRECT_TIMECODE_NOT_BOUND, "Direct API timecode was not correctly bound."),
    NAMED(235, KX_ERROR_DIRECT_TEXTURE_INVALID, "Invalid texture in Direct API."),
    NAMED(236, KX_ERROR_DIRECT_OPENED,
          "This command cannot be done when a Direct API instance is opened."),
    NAMED(237, KX_ERROR_DIRECT_CLOSED,
          "This command cannot be done when a Direct API instance is closed."),
    NAMED(238, KX_ERROR_DIRECT_STARTED,
          "This command cannot be done when a Direct API instance is started."),
    NAMED(239, KX_ERROR_DIRECT_STOPPED,
          "This command cannot be done when a Direct API instance is stopped."),
    NAMED(240, KX_ERROR_DIRECT_STORAGEMODE_INVALID, "Invalid storage mode in Direct API."),
    NAMED(241, KX_ERROR_DIRECT_CUDA_PTR_INVALID, "Invalid CUDA device pointer in Direct API."),
    NAMED(242, KX_ERROR_DIRECT_CUDA_ARRAY_INVALID, "Invalid CUDA array in Direct API."),
    NAMED(243, KX_ERROR_DIRECT_DIRECT3D_INVALID, "Invalid Direct3D object in Direct API."),
    NAMED(244, KX_ERROR_WRONGMODE_ROUTING,
          "Operation not possible for current video routing setting."),
    NAMED(245, KX_ERROR_WRONGMODE_MULTICHANNEL,
          "Operation not possible for current multichannel setting."),
    NAMED(246, KX_ERROR_DIRECT_ANC_ALREADY_BOUND, "Direct API anc callback was already bound."),
    NAMED(247, KX_ERROR_VIDEOINIT,
          "Unsupported initialization combination of videomode, iomode and iospeed."),
    NAMED(248, KX_ERROR_DEVICELOST, "The device was lost due to hotplug event."),
    NAMED_AGAIN(249, KX_ERROR_JPEG2K_DECODE, "JPEG2000 rate control failed."),
    NAMED(250, KX_ERROR_INPUT_VIDEO_INSTABLE, "Input video signal is not stable."),
};
#undef NAMED
#undef NAMED_AGAIN

TEST(ErrorText, EveryCodeHasItsConstantAndText)
{
    for (const Row &row : kRows) {
        const std::string sentence = row.sentence;
        EXPECT_EQ(kx_geterrortext(row.code),
                  std::string(row.name) + (sentence.empty() ? "" : ". " + sentence))
            << row.code;
        EXPECT_EQ(row.constant, row.code) << row.name;
    }
}

TEST(ErrorText, CodesOutsideTheTableHaveNone)
{
    std::set<int> listed;
    for (const Row &row : kRows)
        listed.insert(row.code);
    for (int code = -300; code <= 300; ++code)
        if (!listed.count(code)) {
            EXPECT_STREQ(kx_geterrortext(code), "Sorry, no error text available.") << code;
        }
}

TEST(ErrorText, PrintWritesTheTextAndALineFeedToStandardError)
{
    testing::internal::CaptureStderr();
    int written = kx_errorprint(nullptr, 10);
    std::string out = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "KX_ERROR_KXNULL. Invalid KX handle.\n");
    EXPECT_EQ(written, static_cast<int>(out.size()));
}

} // namespace
