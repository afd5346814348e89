#pragma once
// The subsystem classes. Registry script ids follow the class table: 102 for AM to 126 for Voltage.
#include <optional>

#include "scpi_frame.h"

// The setups and the classes whose members are rows of their own tables.
#include "setup_object.h"
#include "subsystem_members.h"

class CVlr81470Apply : public CScpiObjectImpl<CVlr81470Apply, IVlr81470Apply, &CLSID_Vlr81470Apply, 103> {
 public:
  HRESULT Sinusoid(DOUBLE Frequency, DOUBLE Amplitude, DOUBLE Offset) override;
  HRESULT Square(DOUBLE Frequency, DOUBLE Amplitude, DOUBLE Offset) override;
  HRESULT Triangle(DOUBLE Frequency, DOUBLE Amplitude, DOUBLE Offset) override;
  HRESULT Ramp(DOUBLE Frequency, DOUBLE Amplitude, DOUBLE Offset) override;
  HRESULT Noise(DOUBLE Amplitude, DOUBLE Offset) override;
  HRESULT DC(DOUBLE Offset) override;
  HRESULT Pulse(DOUBLE Frequency, DOUBLE Amplitude, DOUBLE Offset) override;
  HRESULT User(DOUBLE Frequency, DOUBLE Amplitude, DOUBLE Offset) override;
  HRESULT Query(BSTR* pWaveForm, DOUBLE* pFreq, DOUBLE* pAmp, DOUBLE* pOffset) override;

 private:
  // `numbers` builds the text behind the header, inside the member's out-of-memory path.
  template <class Numbers>
  HRESULT Apply(const MemberRow& row, Numbers&& numbers, bool userPauses);
};

class CVlr81470Data : public CScpiObjectImpl<CVlr81470Data, IVlr81470Data, &CLSID_Vlr81470Data, 107> {
 public:
  HRESULT get_Catalog(VARIANT* pVal) override;
  HRESULT Copy(BSTR DestArbName) override;
  HRESULT Data(VARIANT WaveformVal) override;
  HRESULT Delete(BSTR ArbName) override;
  HRESULT get_Attribute_Average(BSTR ArbName, DOUBLE* pVal) override;
  HRESULT get_Attribute_CrestFactor(BSTR ArbName, DOUBLE* pVal) override;
  HRESULT get_Attribute_Points(BSTR ArbName, DOUBLE* pVal) override;
  HRESULT get_Attribute_PeakToPeak(BSTR ArbName, DOUBLE* pVal) override;
  HRESULT DAC(VARIANT Waveform) override;
  HRESULT get_NonVolatile_Catalog(VARIANT* pVal) override;
  HRESULT get_NonVolatile_Free(LONG* pVal) override;

 private:
  HRESULT Catalog(const MemberRow& row, VARIANT* pVal);
  HRESULT Attribute(const MemberRow& row, BSTR name, DOUBLE* pVal);
  HRESULT SendName(const MemberRow& row, const char* head, BSTR name, const char* tail);
  HRESULT Download(VARIANT& Waveform);
};

// The names of a catalogue reply: each element's name between its quotes; an element without
// quotes is taken up to its comma. None when something other than blanks follows a closing quote.
std::optional<std::vector<std::string>> SplitQuotedList(std::string_view reply);

class CVlr81470Format : public CScpiObjectImpl<CVlr81470Format, IVlr81470Format, &CLSID_Vlr81470Format, 110> {
 public:
  HRESULT get_BYTEORDER(BYTEORDER* pVal) override;
  HRESULT put_BYTEORDER(BYTEORDER newVal) override;
};

class CVlr81470Function
    : public CScpiObjectImpl<CVlr81470Function, IVlr81470Function, &CLSID_Vlr81470Function, 113> {
 public:
  HRESULT get_Square_DutyCycle(SHORT* pVal) override;
  HRESULT put_Square_DutyCycle(SHORT newVal) override;
  HRESULT get_Square_DutyCycleMIN(SHORT* pVal) override;
  HRESULT get_Square_DutyCycleMAX(SHORT* pVal) override;
  HRESULT get_Ramp_Symmetry(SHORT* pVal) override;
  HRESULT put_Ramp_Symmetry(SHORT newVal) override;
  HRESULT get_Ramp_SymmetryMIN(SHORT* pVal) override;
  HRESULT get_Ramp_SymmetryMAX(SHORT* pVal) override;
  HRESULT get_Shape(BSTR* pVal) override;
  HRESULT put_Shape(BSTR newVal) override;
  HRESULT get_User(BSTR* pVal) override;
  HRESULT put_User(BSTR newVal) override;
};

class CVlr81470IEEE488
    : public CScpiObjectImpl<CVlr81470IEEE488, IVlr81470IEEE488, &CLSID_Vlr81470IEEE488, 114> {
 public:
  HRESULT ClearStatus() override;
  HRESULT get_EnableStandardEvent(BYTE* ESE) override;
  HRESULT put_EnableStandardEvent(BYTE ESE) override;
  HRESULT get_EventStatusRegister(BYTE* ESR) override;
  HRESULT get_IDN(BSTR* IdStr) override;
  HRESULT get_OperationComplete(BYTE* OPC) override;
  HRESULT put_OperationComplete(BYTE OPC) override;
  HRESULT get_PowerOnStatusClear(BYTE* PSC) override;
  HRESULT put_PowerOnStatusClear(BYTE PSC) override;
  HRESULT Reset() override;
  HRESULT Save(BYTE Location) override;
  HRESULT Recall(BYTE Location) override;
  HRESULT get_StatusRegisterEnable(BYTE* SRE) override;
  HRESULT put_StatusRegisterEnable(BYTE SRE) override;
  HRESULT get_StatusByte(BYTE* STB) override;
  HRESULT Trig() override;
  HRESULT get_Test(BYTE* TST) override;
  HRESULT LearnString(BSTR* LRN) override;

 private:
  HRESULT GetByte(const MemberRow& row, BYTE* value);
  HRESULT Learn(BSTR* LRN);
};
